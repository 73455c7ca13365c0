#include "platform/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

CUniqueFd& CUniqueFd::operator=(CUniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int CUniqueFd::Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void CUniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        const int savedErrno = errno;
        // Linux frees the descriptor even when close fails (EINTR, EIO), so retrying could close
        // another thread's new descriptor; data that must reach the disk is flushed before this.
        close(fd_);
        errno = savedErrno;
    }
    fd_ = fd;
}
