#pragma once

#include <string>
#include <thread>

class CCipherDisk;
struct fuse;

// Serves a CCipherDisk as the one file "disk" in a FUSE mount (root's alone, direct I/O, so
// that every write reaches the cipher at once and nothing is cached above it).
class CFuseDisk {
public:
    static constexpr const char* kFileName = "disk";

    CFuseDisk() = default;
    CFuseDisk(const CFuseDisk&) = delete;
    CFuseDisk& operator=(const CFuseDisk&) = delete;
    ~CFuseDisk();

    // Windows error code: 0 when the mount is up.
    uint32_t Start(const std::string& mountPoint, CCipherDisk& disk);
    // Unmounts (lazily: only the daemon's own children use the disk) and waits for the loop.
    void Stop();
    bool IsRunning() const { return m_fuse != nullptr; }

private:
    struct fuse* m_fuse = nullptr;
    std::thread m_loop;
    std::string m_mountPoint;
};
