#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "HostPath.h"

// Small file helpers for tests that look at what the system wrote on the host.

inline std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a container's path may have been replaced by, in `folder`: link.kva (a link to
// `target`), fifo.kva (a FIFO) and null.kva (the null device).
inline void MakeForeignContainers(const std::filesystem::path& folder,
                                  const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, folder / "link.kva");
    ASSERT_EQ(mkfifo((folder / "fifo.kva").c_str(), 0600), 0);
    ASSERT_EQ(mknod((folder / "null.kva").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
}

// Watches a folder for any open of what is in it; a path handle (O_PATH) does not count.
class COpenWatch {
public:
    explicit COpenWatch(const std::filesystem::path& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);
    }
    ~COpenWatch() { close(m_fd); }
    COpenWatch(const COpenWatch&) = delete;
    COpenWatch& operator=(const COpenWatch&) = delete;

    // The names opened since the watch began.
    std::string Opened() {
        alignas(inotify_event) char events[4096];
        std::string names;
        for (ssize_t length; (length = read(m_fd, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                names += std::string(event->len ? event->name : ".") + " ";
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return names;
    }

private:
    int m_fd;
};
