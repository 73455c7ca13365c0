#pragma once

#include <string>
#include <thread>

class CCipherDisk;
struct fuse;

// Serves a CCipherDisk as the one file "disk" in a FUSE mount, root's alone. The kernel caches
// the disk's pages and writes them back in large requests, several at once; an fsync of the
// disk reaches the container on disk before it returns.
class CFuseDisk {
public:
    static constexpr const char* kFileName = "disk";

    CFuseDisk() = default;
    CFuseDisk(const CFuseDisk&) = delete;
    CFuseDisk& operator=(const CFuseDisk&) = delete;
    ~CFuseDisk();

    // Windows error code: 0 when the mount is up.
    uint32_t Start(const std::string& mountPoint, CCipherDisk& disk);
    // Syncs, unmounts (lazily: only the daemon's own children use the disk) and waits for the
    // loop; returns the sync's result (0 when nothing was served).
    int Stop();
    bool IsRunning() const { return m_fuse != nullptr; }
    // Writes what the kernel caches for the disk to the container and flushes it; 0 or -errno.
    int Sync() const;
    // Syncs, then forgets the kernel's pages of the disk: before and after a write that goes
    // to the container beside the mount.
    int DropCache();

private:
    void WidenReadAhead() const;

    struct fuse* m_fuse = nullptr;
    std::thread m_loop;
    std::string m_mountPoint;
};
