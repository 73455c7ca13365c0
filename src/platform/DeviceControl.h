#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

// The device control protocol between a volume handle and the driver stand-in.
//
// Each device has a control socket, <prefix>/Device/tessdrv/tessdrvN/control (a Unix stream
// socket, root's alone). A volume handle is one connection. A request is a DeviceRequestHeader
// followed by inputLength bytes. The driver answers with zero or more progress frames (kind 1,
// status = percent, no output) and then one final frame (kind 0, status = Windows error code,
// 0 for success, followed by outputLength <= outputRoom bytes).

inline constexpr uint32_t kDeviceRequestMagic = 0x5152444B;  // "KDRQ"
inline constexpr uint32_t kDeviceReplyMagic = 0x5052444B;    // "KDRP"
inline constexpr uint32_t kMaxDeviceTransfer = 64 * 1024;    // per input and per output

enum class DeviceReplyKind : uint32_t { Final = 0, Progress = 1 };

struct DeviceRequestHeader {
    uint32_t magic = kDeviceRequestMagic;
    uint32_t code = 0;
    uint32_t inputLength = 0;
    uint32_t outputRoom = 0;
};

struct DeviceReplyHeader {
    uint32_t magic = kDeviceReplyMagic;
    uint32_t kind = 0;
    uint32_t status = 0;
    uint32_t outputLength = 0;
};

static_assert(sizeof(DeviceRequestHeader) == 16 && sizeof(DeviceReplyHeader) == 16);

// How long a client waits for the answer to a lock, unlock or dismount. These take the volume's
// file system down or bring it back: after a large write, ntfs-3g's last changes and the
// container's pages go to the disk first, which takes seconds, under load many. The driver's own
// limits on those steps stay below this, so only a stuck driver is given up on.
inline constexpr std::chrono::seconds kVolumeRequestTimeout{90};

// The folder of device N (0 for A .. 25 for Z) and its control socket.
std::string DeviceFolderHost(unsigned deviceNumber);
std::string DeviceControlSocketHost(unsigned deviceNumber);

// Binds a letter to a raw target such as \Device\tessdrv\tessdrv4 (the link points to the
// device's folder) and returns a Windows error code: 87 for a target outside \Device.
[[nodiscard]] uint32_t DefineDosDeviceRaw(char16_t letter, std::u16string_view ntDeviceName);

enum class VolumeAccess { Read, ReadWrite };

// \\.\X: opened: either a connection to the device's driver, or a folder-backed letter (C:).
class CVolumeHandle {
public:
    CVolumeHandle() = default;
    CVolumeHandle(const CVolumeHandle&) = delete;
    CVolumeHandle& operator=(const CVolumeHandle&) = delete;
    ~CVolumeHandle();

    // Windows error code: 0 when the volume opened; 2 when the letter is free, the folder is
    // missing, or no driver listens on the device; kErrorTimeout when the device's driver does
    // not take the connection within about a second.
    [[nodiscard]] uint32_t Open(char16_t letter, VolumeAccess access);
    bool IsOpen() const;
    bool IsDevice() const { return m_fd.IsOpen(); }

    // One control request. Returns the driver's Windows error code (0 for success); `returned`
    // receives the number of output bytes. `progress` receives each progress frame's percent.
    // Query and partition information fail with kErrorTimeout when the driver does not answer
    // within about a second; lock, unlock and dismount when it does not answer within
    // kVolumeRequestTimeout; the others wait for it. A broken or timed-out exchange closes the
    // handle. `descriptor`, when not -1, travels beside the request: the open and the password
    // change hand the driver the container that way, never by a path it would open as root.
    [[nodiscard]] uint32_t Control(uint32_t code, const void* input, uint32_t inputLength,
                                   void* output, uint32_t outputRoom, uint32_t* returned = nullptr,
                                   const std::function<void(uint32_t)>& progress = {},
                                   int descriptor = -1);
    void Close();

private:
    CUniqueFd m_fd;            // device connection
    std::string m_folderHost;  // folder-backed letter
};
