/*
 * Opens or creates the lock file, read-only when allowed and writing is refused, then blocks in
 * flock until the exclusive lock is granted, retrying after signal interruptions.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/WinError.h"

uint32_t CFileLock::Lock(const std::filesystem::path& path, Fallback fallback) {
    m_fd.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!m_fd.IsOpen() && fallback == Fallback::ReadOnly) {
        m_fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (!m_fd.IsOpen()) return WinErrorFromErrno(errno);
    while (flock(m_fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            const uint32_t error = WinErrorFromErrno(errno);
            // A failed lock closes the descriptor, so the object never keeps an open file without
            // the lock.
            m_fd.Reset();
            return error;
        }
    }
    return 0;
}
