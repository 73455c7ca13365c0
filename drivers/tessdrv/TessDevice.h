#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CipherDisk.h"
#include "FuseDisk.h"
#include "MediaFolder.h"
#include "platform/UniqueFd.h"

class CTessDevice;

// The devices of one daemon, so that a container is never attached to two of them at once.
class CDeviceSet {
public:
    virtual ~CDeviceSet() = default;
    virtual bool IsAttachedElsewhere(const CTessDevice& asker, dev_t device, ino_t inode) = 0;
};

// One device, \Device\tessdrv\tessdrvN: its control socket, its attached container (served as
// raw/disk through FUSE) and the NTFS volume mounted from it on volume/ by an ntfs-3g child.
// One thread serves all of its connections in turn, so requests on a device never overlap, and
// the ntfs-3g children it spawns live as long as that thread (they die with the daemon).
class CTessDevice {
public:
    CTessDevice(unsigned number, CDeviceSet& set);
    CTessDevice(const CTessDevice&) = delete;
    CTessDevice& operator=(const CTessDevice&) = delete;
    ~CTessDevice();

    // Creates the device folder and its control socket and starts serving; false on failure.
    bool Start();
    // Detaches whatever is attached (as a forced close does) and stops serving.
    void Stop();

    bool IsAttachedTo(dev_t device, ino_t inode) const;

private:
    struct Reply {
        uint32_t status = 0;
        std::vector<uint8_t> output;
    };

    void Serve();
    bool HandleRequest(int connection);
    // `container` is the descriptor that came beside an open or a password change.
    Reply Dispatch(int connection, uint32_t code, const std::vector<uint8_t>& input,
                   uint32_t outputRoom, CUniqueFd container);
    void ConnectionClosed(int connection);

    uint32_t SetOwner(int connection, const std::vector<uint8_t>& input);
    uint32_t OpenFile(int connection, const std::vector<uint8_t>& input, CUniqueFd container);
    uint32_t ChangePassword(const std::vector<uint8_t>& input, CUniqueFd container);
    // Refuses a container that another device has attached.
    uint32_t AdmitContainer(dev_t device, ino_t inode);
    uint32_t CloseFile(int connection);
    Reply QueryFile() const;
    uint32_t LockVolume(int connection);
    uint32_t UnlockVolume(int connection);
    uint32_t DismountVolume(int connection);
    Reply PartitionInfo(uint32_t outputRoom);
    uint32_t PrepareFormat(int connection, const std::vector<uint8_t>& input);

    uint32_t MountVolume();
    // Binds the mounted volume at its person's media folder, when it has a person.
    void ShowVolume();
    // Unmounts the NTFS volume and waits for ntfs-3g; lazily (never refused) when `lazy`.
    uint32_t UnmountVolume(bool lazy);
    // Logs who holds the volume; the answer for a volume in use.
    uint32_t VolumeInUse() const;
    // The empty read-only file system under the NTFS one: mounted while the device is served,
    // and put back whenever volume/ would otherwise show the plain folder.
    bool EnsureEmptyVolume();
    // Whether a file system other than the empty one lies on volume/ (a dead FUSE mount
    // counts).
    bool VolumeMounted() const;
    // Ends the attachment whatever happens; the first failure to get the box's writes into
    // its container (-errno, logged), or 0.
    int Detach();

    const unsigned m_number;
    CDeviceSet& m_set;
    std::string m_folder;
    std::string m_rawFolder;
    std::string m_volumeFolder;
    CUniqueFd m_listener;
    CUniqueFd m_wakeRead;
    CUniqueFd m_wakeWrite;
    std::thread m_thread;

    // Owned by the serving thread.
    std::vector<CUniqueFd> m_connections;
    int m_lockOwner = -1;
    std::map<int, MediaOwner> m_pendingOwners;  // by connection, for its next open
    MediaOwner m_owner;                         // of the attached volume
    std::string m_shownFolder;                  // its bind mount below the media root, or empty
    std::string m_attachedName;
    uint64_t m_attachedSize = 0;
    CCipherDisk m_disk;
    CFuseDisk m_fuseDisk;
    pid_t m_ntfsPid = -1;
    dev_t m_emptyDevice = 0;
    std::atomic<dev_t> m_attachedDevice{0};
    std::atomic<ino_t> m_attachedInode{0};
};
