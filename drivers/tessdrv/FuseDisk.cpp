#define FUSE_USE_VERSION 312
#include "FuseDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CipherDisk.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"

namespace {

constexpr const char* kDiskPath = "/disk";
constexpr double kAttributesLast = 24 * 3600;
constexpr unsigned kMaxRequest = 1024 * 1024;
// The kernel reads ahead this far for ntfs-3g's sequential reads, several requests at once.
constexpr unsigned kReadAheadKiB = 4096;
// Workers: two cipher CPUs and two waiting for the container.
constexpr unsigned kMaxThreads = 4;

CCipherDisk& DiskOf() {
    return *static_cast<CCipherDisk*>(fuse_get_context()->private_data);
}

void* Init(fuse_conn_info* conn, fuse_config* config) {
    // ntfs-3g's writes land in the kernel's page cache and return at once; the kernel hands
    // them to the cipher in large batches and in parallel. Nobody but the daemon's own children
    // reaches the disk, so its pages stay cached across opens; the one write beside the cache
    // (the format's sector pass) drops them (DropCache).
    config->direct_io = 0;
    config->kernel_cache = 1;
    // The disk's size and mode never change while it is served. Without a lasting answer the
    // kernel asks for them before every cached write, a round trip the cache is there to save.
    config->entry_timeout = kAttributesLast;
    config->attr_timeout = kAttributesLast;
    if (conn->capable & FUSE_CAP_WRITEBACK_CACHE) conn->want |= FUSE_CAP_WRITEBACK_CACHE;
    // Large requests keep the cipher's per-request work small against the data (the kernel's
    // request size follows max_write).
    conn->max_write = kMaxRequest;
    return fuse_get_context()->private_data;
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
    fi->keep_cache = 1;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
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
    if (offset < 0) return -EINVAL;
    const int rc = DiskOf().Write(static_cast<uint64_t>(offset), data, size);
    return rc < 0 ? rc : static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
    // The disk has a fixed size; opening with O_TRUNC must not fail.
    if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
    return static_cast<uint64_t>(size) == DiskOf().DiskSize() || size == 0 ? 0 : -EPERM;
}

// With the write-back cache the kernel sets the times on fsync and close; the disk keeps none.
int SetTimes(const char* path, const timespec*, fuse_file_info*) {
    return std::strcmp(path, kDiskPath) == 0 ? 0 : -EPERM;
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
    ops.utimens = SetTimes;
    ops.fsync = Fsync;
    ops.flush = Flush;
    return ops;
}

}  // namespace

CFuseDisk::~CFuseDisk() {
    // Only the daemon's owner of the disk stops it for real and reports the result.
    (void)Stop();
}

uint32_t CFuseDisk::Start(const std::string& mountPoint, CCipherDisk& disk) {
    // Never serving here: the device stops its disk, and reports the result, before the next.
    (void)Stop();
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
    m_loop = std::thread([f] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        if (!config) return;
        fuse_loop_cfg_set_max_threads(config, kMaxThreads);
        // Write-back comes in bursts: workers that ended between them were started again for
        // nearly every request. They all stay while the disk is served and end with it.
        fuse_loop_cfg_set_idle_threads(config, kMaxThreads);
        fuse_loop_mt(f, config);
        fuse_loop_cfg_destroy(config);
    });
    WidenReadAhead();
    return 0;
}

void CFuseDisk::WidenReadAhead() const {
    // The kernel offers FUSE mounts a read-ahead of 128 KiB, too short to keep the workers
    // busy; the mount's own setting takes more. Refused: reads are only slower.
    struct stat st;
    if (stat(m_mountPoint.c_str(), &st) != 0) return;
    const std::string path = "/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" +
                             std::to_string(minor(st.st_dev)) + "/read_ahead_kb";
    const CUniqueFd setting(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    const std::string value = std::to_string(kReadAheadKiB);
    if (!setting.IsOpen()) return;
    [[maybe_unused]] const ssize_t n = write(setting.Get(), value.data(), value.size());
}

int CFuseDisk::Sync() const {
    if (!m_fuse) return 0;
    // Through the mount: the kernel writes its dirty pages to the disk first, then asks it to
    // flush the container.
    const CUniqueFd file(open((m_mountPoint + "/" + kFileName).c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.IsOpen()) return -errno;
    return fsync(file.Get()) == 0 ? 0 : -errno;
}

int CFuseDisk::DropCache() {
    if (!m_fuse) return 0;
    const int rc = Sync();
    // ENOENT: the kernel holds no pages of the disk.
    const int dropped = fuse_invalidate_path(m_fuse, kDiskPath);
    return rc != 0 ? rc : dropped == -ENOENT ? 0 : dropped;
}

int CFuseDisk::Stop() {
    if (!m_fuse) return 0;
    // Ending the connection drops whatever the kernel still caches as dirty: every stop, a
    // forced one too, first writes it to the container.
    const int synced = Sync();
    fuse_exit(m_fuse);
    // Detached, the mount ends the kernel connection once its last opener has gone; the loop's
    // workers then return from their reads. The session's descriptor is closed only after they
    // have: closed under a worker's read, its number could be reused by the next file opened
    // and read by that worker.
    umount2(m_mountPoint.c_str(), MNT_DETACH);
    if (m_loop.joinable()) m_loop.join();
    fuse_unmount(m_fuse);  // closes the descriptor; the mount is gone already
    fuse_destroy(m_fuse);
    m_fuse = nullptr;
    m_mountPoint.clear();
    return synced;
}
