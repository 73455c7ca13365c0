#include "platform/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

CUniqueFd& CUniqueFd::operator=(CUniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int CUniqueFd::Release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void CUniqueFd::Reset(int fd) noexcept {
    if (m_fd >= 0 && m_fd != fd) {
        const int savedErrno = errno;
        // Linux frees the descriptor even when close fails (EINTR, EIO), so retrying could close
        // another thread's new descriptor; data that must reach the disk is flushed before this.
        close(m_fd);
        errno = savedErrno;
    }
    m_fd = fd;
}
