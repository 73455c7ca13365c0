#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/UniqueFd.h"

// An exclusive lock on a lock file (flock), held for the life of the object and dropped with it:
// how the platform serialises writers across processes (the registry's store, the services).
class CFileLock {
public:
    // Whether a process that may not write the lock file read-opens it instead: flock needs no
    // write permission, and the caller's own writes then fail with their own access error.
    enum class Fallback { None, ReadOnly };

    CFileLock() = default;
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Opens the lock file (created 0644 when missing) and waits for the lock; 0 or the Windows
    // code of the failure.
    [[nodiscard]] uint32_t Lock(const std::filesystem::path& path,
                                Fallback fallback = Fallback::None);

private:
    CUniqueFd m_fd;
};
