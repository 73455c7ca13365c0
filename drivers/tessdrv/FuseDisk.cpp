#define FUSE_USE_VERSION 31
#include "FuseDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuse3/fuse.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CipherDisk.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"

namespace {

constexpr const char* kDiskPath = "/disk";

CCipherDisk& DiskOf() {
    return *static_cast<CCipherDisk*>(fuse_get_context()->private_data);
}

void* Init(fuse_conn_info* conn, fuse_config* config) {
    config->direct_io = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    // Large requests keep the cipher's per-request work small against the data.
    conn->max_write = 1024 * 1024;
    return fuse_get_context()->private_data;
}

// The CPU a thread last ran on, or -1.
int LastCpuOf(pid_t thread) {
    const std::string path = "/proc/" + std::to_string(thread) + "/stat";
    const CUniqueFd statFile(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!statFile.IsOpen()) return -1;
    char text[1024];
    const ssize_t n = read(statFile.Get(), text, sizeof text - 1);
    if (n <= 0) return -1;
    text[n] = '\0';
    // Fields after the command name, which may hold spaces: state is the 3rd, processor 39th.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1;
    for (int field = 2; field < 39 && p; ++field) p = std::strchr(p + 1, ' ');
    return p ? std::atoi(p + 1) : -1;
}

// The disk's callers (ntfs-3g, mkntfs) send one request at a time and sleep until it is
// answered. Answered on another CPU, every request costs two cross-CPU wake-ups, which on a
// virtual machine cost more than the cipher does; so the serving thread moves to the caller's
// CPU, checking every few milliseconds (the daemon keeps its ntfs-3g to one CPU; others move).
void FollowCaller() {
    thread_local std::chrono::steady_clock::time_point nextCheck;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextCheck) return;
    nextCheck = now + std::chrono::milliseconds(10);
    const pid_t caller = fuse_get_context()->pid;
    const int cpu = caller > 0 ? LastCpuOf(caller) : -1;
    if (cpu < 0 || cpu >= CPU_SETSIZE || cpu == sched_getcpu()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // Refused (a CPU outside the daemon's set): the thread simply stays where it is.
    sched_setaffinity(0, sizeof set, &set);
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kDiskPath) == 0) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(DiskOf().DiskSize());
        st->st_blksize = CCipherDisk::kSectorSize;
        st->st_blocks = st->st_size / 512;
        return 0;
    }
    return -ENOENT;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, CFuseDisk::kFileName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
    fi->direct_io = 1;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    FollowCaller();
    CCipherDisk& disk = DiskOf();
    if (offset < 0) return -EINVAL;
    const uint64_t end = disk.DiskSize();
    if (static_cast<uint64_t>(offset) >= end) return 0;
    const size_t length =
        static_cast<size_t>(std::min<uint64_t>(size, end - static_cast<uint64_t>(offset)));
    const int rc = disk.Read(static_cast<uint64_t>(offset), buffer, length);
    return rc < 0 ? rc : static_cast<int>(length);
}

int Write(const char*, const char* data, size_t size, off_t offset, fuse_file_info*) {
    FollowCaller();
    if (offset < 0) return -EINVAL;
    const int rc = DiskOf().Write(static_cast<uint64_t>(offset), data, size);
    return rc < 0 ? rc : static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
    // The disk has a fixed size; opening with O_TRUNC must not fail.
    if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
    return static_cast<uint64_t>(size) == DiskOf().DiskSize() || size == 0 ? 0 : -EPERM;
}

int Fsync(const char*, int, fuse_file_info*) {
    return DiskOf().Flush();
}

int Flush(const char*, fuse_file_info*) {
    return 0;
}

fuse_operations MakeOperations() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.fsync = Fsync;
    ops.flush = Flush;
    return ops;
}

}  // namespace

CFuseDisk::~CFuseDisk() {
    Stop();
}

uint32_t CFuseDisk::Start(const std::string& mountPoint, CCipherDisk& disk) {
    Stop();
    static const fuse_operations kOperations = MakeOperations();
    std::vector<std::string> arguments = {"tessdrv", "-o", "fsname=tessdrv,subtype=tessdrv"};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    m_fuse = fuse_new(&args, &kOperations, sizeof kOperations, &disk);
    fuse_opt_free_args(&args);
    if (!m_fuse) return kErrorNotEnoughMemory;
    if (fuse_mount(m_fuse, mountPoint.c_str()) != 0) {
        fuse_destroy(m_fuse);
        m_fuse = nullptr;
        return kErrorAccessDenied;
    }
    m_mountPoint = mountPoint;
    struct fuse* f = m_fuse;
    // One serving thread: ntfs-3g sends one request at a time, and handing each one to another
    // worker cost more than it gained (the disk itself is safe from many threads).
    m_loop = std::thread([f] { fuse_loop(f); });
    return 0;
}

void CFuseDisk::Stop() {
    if (!m_fuse) return;
    fuse_exit(m_fuse);
    // The unmount ends the kernel connection once the last opener has gone; the loop's
    // workers then return from their reads.
    fuse_unmount(m_fuse);
    if (m_loop.joinable()) m_loop.join();
    fuse_destroy(m_fuse);
    m_fuse = nullptr;
    m_mountPoint.clear();
}
