/*
 * Makes a mkdtemp folder under a parent that this user owns and others cannot write, and writes
 * new files into it. Each file is remembered so that Remove deletes it and then the folder. Create
 * and the destructor both call Remove first, so an object holds at most one folder.
 */
#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/UniqueFd.h"
#include "platform/WinError.h"

CPrivateFolder::~CPrivateFolder() {
    Remove();
}

uint32_t CPrivateFolder::Create(const std::string& parent, std::string_view namePrefix) {
    Remove();
    struct stat st {};
    // lstat rather than stat, so a parent that is a link is not seen as a folder and is refused.
    if (lstat(parent.c_str(), &st) != 0) return WinErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return kErrorAccessDenied;
    std::string name = parent + "/" + std::string(namePrefix) + ".XXXXXX";
    if (!mkdtemp(name.data())) return WinErrorFromErrno(errno);
    m_path = std::move(name);
    return 0;
}

uint32_t CPrivateFolder::WriteFile(std::string_view name, std::string_view bytes, uint32_t mode,
                                   std::string& hostPath) {
    if (m_path.empty()) return kErrorInvalidHandle;
    const std::string path = m_path + "/" + std::string(name);
    const CUniqueFd file(
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
    if (!file.IsOpen()) return WinErrorFromErrno(errno);
    // Recorded before the bytes are written, so Remove also deletes a file whose write failed
    // part-way.
    m_files.push_back(path);
    while (!bytes.empty()) {
        const ssize_t n = write(file.Get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // Done after the write because the umask may have cut the mode given to open.
    if (fchmod(file.Get(), mode & 07777) != 0 || fsync(file.Get()) != 0)
        return WinErrorFromErrno(errno);
    hostPath = path;
    return 0;
}

void CPrivateFolder::Remove() {
    // Only what this object wrote: nobody else can have put anything in the folder.
    for (const std::string& file : m_files) unlink(file.c_str());
    m_files.clear();
    if (!m_path.empty()) rmdir(m_path.c_str());
    m_path.clear();
}
