// A measuring aid for scripts/bench-volume.sh, never installed: an image file served unencrypted
// as one FUSE file, as cheaply as libfuse allows (reads spliced from the image without a copy
// through this process). ntfs-3g mounted on it shows what the extra FUSE layer alone costs, apart
// from anything the driver's cipher does. By default with no cache above it (direct_io, one
// serving thread); with --cached in the driver's arrangement: the kernel's write-back cache,
// lasting attributes, 1 MiB requests and four workers that stay.
// Usage: tessdrv-plain-fuse-disk IMAGE MOUNTPOINT [--cached]   (in the foreground until unmounted)
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int g_image = -1;
off_t g_size = 0;
bool g_cached = false;

void* Init(fuse_conn_info* conn, fuse_config* config) {
    config->direct_io = g_cached ? 0 : 1;
    if (g_cached) {
        config->kernel_cache = 1;
        config->entry_timeout = 24 * 3600;
        config->attr_timeout = 24 * 3600;
        if (conn->capable & FUSE_CAP_WRITEBACK_CACHE) conn->want |= FUSE_CAP_WRITEBACK_CACHE;
    }
    conn->max_write = 1024 * 1024;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, "/disk") != 0) return -ENOENT;
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = g_size;
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if (std::strcmp(path, "/disk") != 0) return -ENOENT;
    fi->direct_io = g_cached ? 0 : 1;
    fi->keep_cache = g_cached ? 1 : 0;
    return 0;
}

// The kernel sets times on fsync and close under the write-back cache.
int SetTimes(const char*, const timespec*, fuse_file_info*) {
    return 0;
}

int ReadBuf(const char*, fuse_bufvec** out, size_t size, off_t offset, fuse_file_info*) {
    auto* vec = static_cast<fuse_bufvec*>(std::malloc(sizeof(fuse_bufvec)));
    if (!vec) return -ENOMEM;
    *vec = FUSE_BUFVEC_INIT(size);
    vec->buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    vec->buf[0].fd = g_image;
    vec->buf[0].pos = offset;
    *out = vec;
    return 0;
}

int Write(const char*, const char* data, size_t size, off_t offset, fuse_file_info*) {
    const ssize_t n = pwrite(g_image, data, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Fsync(const char*, int, fuse_file_info*) {
    return fsync(g_image) == 0 ? 0 : -errno;
}

int Truncate(const char*, off_t, fuse_file_info*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    g_cached = argc == 4 && std::strcmp(argv[3], "--cached") == 0;
    if (argc != 3 && !g_cached) {
        std::fprintf(stderr, "usage: %s IMAGE MOUNTPOINT [--cached]\n", argv[0]);
        return 2;
    }
    g_image = open(argv[1], O_RDWR | O_CLOEXEC);
    struct stat st;
    if (g_image < 0 || fstat(g_image, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    g_size = st.st_size;
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.open = Open;
    ops.read_buf = ReadBuf;
    ops.write = Write;
    ops.fsync = Fsync;
    ops.truncate = Truncate;
    ops.utimens = SetTimes;
    char foreground[] = "-f";
    char single[] = "-s";
    char workers[] = "-omax_threads=4,max_idle_threads=4";
    char* args[] = {argv[0], foreground, g_cached ? workers : single, argv[2], nullptr};
    return fuse_main(4, args, &ops, nullptr);
}
