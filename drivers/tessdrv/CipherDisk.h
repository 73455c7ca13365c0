#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "ContainerHeader.h"
#include "ReadAhead.h"
#include "SectorCipher.h"
#include "platform/UniqueFd.h"

// The decrypted disk of one container. The container starts with the driver's header (see
// ContainerHeader.h) and the manager's check block at 448, both with a second copy at 512 KiB
// (HeaderCopies.h), and the disk's sectors lie from 1 MiB on, each encrypted under its own number.
class CCipherDisk {
public:
    static constexpr uint64_t kDataOffset = 1024 * 1024;
    static constexpr size_t kSectorSize = ::kSectorSize;
    static constexpr size_t kHeaderSize = ::kHeaderSize;

    CCipherDisk() = default;
    CCipherDisk(const CCipherDisk&) = delete;
    CCipherDisk& operator=(const CCipherDisk&) = delete;
    ~CCipherDisk();

    // Called with the container's identity before anything is read from it or written to it;
    // a nonzero Windows error code refuses the open with that code.
    using Admit = std::function<uint32_t(dev_t device, ino_t inode)>;

    // Opens the container handed over as `container` (see CheckContainerDescriptor; 87 when it
    // is not taken) of containerSize bytes; `name` is for the log. Both header copies of zeros
    // in front of a blank data area get a fresh volume key (in front of written data they are
    // damaged: 1392); otherwise the key fields must unwrap the stored one from either copy (5
    // when they do not), and a primary they do not open is mended from the backup. Returns a
    // Windows error code.
    uint32_t Open(CUniqueFd container, const std::string& name, uint64_t containerSize,
                  const KeyField& keyTag, const KeyField& password, const Admit& admit = nullptr);
    bool IsOpen() const { return m_fd.IsOpen(); }
    uint64_t DiskSize() const { return m_diskSize; }
    dev_t Device() const { return m_device; }
    ino_t Inode() const { return m_inode; }

    // Byte-granular access to the plaintext disk; safe from many threads at once. They return
    // 0 or a negative errno. Sequential whole-sector reads are served from the read-ahead; a
    // write drops whatever it overlaps there before it returns.
    int Read(uint64_t offset, void* buffer, size_t length);
    int Write(uint64_t offset, const void* data, size_t length);

    // Writes every sector as encrypted zeros, in large chunks; progress gets percentages.
    int ZeroAll(const std::function<void(uint32_t)>& progress);

    // True when the disk starts with an NTFS boot sector.
    bool HoldsNtfs();

    // Waits for a fresh container's header, then flushes everything to the container. Fails
    // with the first write or flush that ever failed since the open, even when this flush
    // itself succeeds: the data of that write is gone.
    int Flush();
    // The first failed write or flush of the container since the open (-errno), or 0.
    int Failure() const { return m_failure.load(); }
    // Flushes, closes and wipes the key; returns the flush result.
    int Close();

private:
    // Reads and decrypts whole sectors; in place.
    int ReadSectors(uint64_t first, size_t count, uint8_t* out);
    // Writes whole encrypted sectors; cipherText is aligned for direct I/O.
    int WriteSectors(uint64_t first, const uint8_t* cipherText, size_t count);
    std::mutex& SectorLock(uint64_t sector);
    // The result of writing a fresh container's header (0 once it is there).
    int WaitForHeader();
    // Keeps the first failure; returns rc.
    int Latch(int rc);

    CUniqueFd m_fd;
    CUniqueFd m_directFd;  // the container again, past the host's page cache
    uint64_t m_diskSize = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    CSectorCipher m_cipher;
    std::array<std::mutex, 64> m_sectorLocks;

    std::mutex m_headerMutex;
    std::future<int> m_headerWritten;
    int m_headerResult = 0;

    CReadAhead m_readAhead;
    std::atomic<int> m_failure{0};
};
