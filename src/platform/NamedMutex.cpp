#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/Prefix.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

std::string FileName(std::u16string_view name) {
    std::string fileName = Utf8FromText(name);
    for (auto& c : fileName) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    return fileName;
}

// A folder, not a link, that this user owns and nobody else may write in: nobody else can then
// make, replace or hold open a lock in it.
CUniqueFd OpenOwnFolder(const fs::path& path) {
    CUniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder.IsOpen() || fstat(folder.Get(), &st) != 0 || st.st_uid != geteuid() ||
        (st.st_mode & 022) != 0) {
        return {};
    }
    return folder;
}

// The user's own lock file in the folder. One that is not (made by hand, or by root in a folder
// it later gave away) is replaced, never taken.
CUniqueFd OpenOwnLock(int folder, const std::string& fileName) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        CUniqueFd fd(
            openat(folder, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.IsOpen()) return {};
        struct stat st;
        if (fstat(fd.Get(), &st) != 0) return {};
        if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) return fd;
        if (unlinkat(folder, fileName.c_str(), 0) != 0) return {};
    }
    return {};
}

}  // namespace

CNamedMutex::~CNamedMutex() {
    Close();
}

fs::path CNamedMutex::LockFolder() {
    const fs::path locks = PrefixFolder() / "locks";
    if (OpenOwnFolder(locks).IsOpen()) return locks;
    // A prefix that is not the person's (root's, of an earlier installation): the session's own
    // runtime folder, which the login made for the person alone.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && OpenOwnFolder(runtime).IsOpen()) return runtime;
    return {};
}

CNamedMutex::Result CNamedMutex::Create(std::u16string_view name) {
    Close();
    const fs::path folderPath = LockFolder();
    if (folderPath.empty()) return Result::Failed;
    const CUniqueFd folder = OpenOwnFolder(folderPath);
    if (!folder.IsOpen()) return Result::Failed;
    const std::string fileName = FileName(name);
    CUniqueFd lock = OpenOwnLock(folder.Get(), fileName + ".lock");
    if (!lock.IsOpen()) return Result::Failed;
    if (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    // Older versions' lock, which any user could open and hold, and root's socket beside the
    // lock; nothing reads either any more.
    for (const std::string& old : {fileName, fileName + ".socket"}) {
        unlinkat(folder.Get(), old.c_str(), 0);
    }
    m_lock = std::move(lock);
    return Result::Created;
}

void CNamedMutex::Close() {
    m_lock.Reset();  // closing drops the lock
}
