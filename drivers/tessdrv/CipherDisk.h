#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The decrypted disk of one container. The container's first 448 bytes hold the driver's header
// (the volume key wrapped under a key derived from the two key fields), bytes 448 to 511 belong
// to the manager's check block and are never touched, and the disk's sectors lie from 1 MiB on,
// each 4 KiB sector encrypted with AES-256-XTS under its own number.
class CCipherDisk {
public:
    static constexpr uint64_t kDataOffset = 1024 * 1024;
    static constexpr size_t kSectorSize = 4096;
    static constexpr size_t kHeaderSize = 448;

    CCipherDisk() = default;
    CCipherDisk(const CCipherDisk&) = delete;
    CCipherDisk& operator=(const CCipherDisk&) = delete;
    ~CCipherDisk();

    // Opens the container at hostPath of containerSize bytes. A header of zeros gets a fresh
    // volume key; otherwise the key fields must unwrap the stored one (5 when they do not).
    // Returns a Windows error code.
    uint32_t Open(const std::string& hostPath, uint64_t containerSize,
                  const std::array<uint8_t, 32>& keyTag, const std::array<uint8_t, 32>& password);
    bool IsOpen() const { return fd_ >= 0; }
    uint64_t DiskSize() const { return diskSize_; }
    dev_t Device() const { return device_; }
    ino_t Inode() const { return inode_; }

    // Byte-granular access to the plaintext disk; safe from many threads at once. They return
    // 0 or a negative errno. Sequential whole-sector reads are served from a read-ahead that
    // decrypts the next sectors in the background; a write drops whatever it overlaps there
    // before it returns, so a read never sees older data than the last completed write.
    int Read(uint64_t offset, void* buffer, size_t length);
    int Write(uint64_t offset, const void* data, size_t length);

    // Writes every sector as encrypted zeros, in large chunks; progress gets percentages.
    int ZeroAll(const std::function<void(uint32_t)>& progress);

    // True when the disk starts with an NTFS boot sector.
    bool HoldsNtfs();

    // Waits for a fresh container's header, then flushes everything to the container.
    int Flush();
    // Flushes, closes and wipes the key; returns the flush result.
    int Close();

private:
    // In place when in == out.
    int CryptSectors(const uint8_t* in, uint8_t* out, uint64_t firstSector, size_t count,
                     bool encrypt);
    std::mutex& SectorLock(uint64_t sector);
    // The result of writing a fresh container's header (0 once it is there).
    int WaitForHeader();

    // Read-ahead: two windows of decrypted sectors, filled in turn by one worker.
    enum class WindowState { Empty, Queued, Filling, Ready };
    struct Window {
        uint64_t first = 0;
        size_t count = 0;
        WindowState state = WindowState::Empty;
        bool stale = false;  // written to while filling: thrown away when done
        std::vector<uint8_t> data;
        bool Holds(uint64_t from, uint64_t to) const {
            return state != WindowState::Empty && from >= first && to < first + count;
        }
    };
    // Copies sectors first..last into out when a window holds them all (waiting for its fill).
    bool ReadAhead(uint64_t first, uint64_t last, uint8_t* out);
    // Called with aheadMutex_ held after a sequential read that ended before sector next.
    void ScheduleAhead(uint64_t next);
    void DropAhead(uint64_t first, uint64_t last);
    void AheadWorker();
    void StartAhead();
    void StopAhead();

    int fd_ = -1;
    uint64_t diskSize_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::array<uint8_t, 64> volumeKey_{};  // two AES-256 keys for XTS
    std::array<std::mutex, 64> sectorLocks_;

    std::mutex headerMutex_;
    std::future<int> headerWritten_;
    int headerResult_ = 0;

    std::mutex aheadMutex_;
    std::condition_variable aheadQueued_;  // to the worker: work or stop
    std::condition_variable aheadDone_;    // to readers: a window is done
    std::array<Window, 2> windows_;
    uint64_t nextExpected_ = UINT64_MAX;
    uint32_t sequentialRun_ = 0;
    bool stopAhead_ = false;
    std::thread aheadThread_;
};
