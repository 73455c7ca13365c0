#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/Prefix.h"
#include "platform/Text.h"

CNamedMutex::~CNamedMutex() { Close(); }

CNamedMutex::Result CNamedMutex::Create(std::u16string_view name) {
    Close();
    std::string fileName = Utf8FromText(name);
    for (auto& c : fileName) {
        if (c == '/' || c == '\\') c = '_';
    }
    const std::string path = (PrefixFolder() / "locks" / fileName).string();
    // Read-only is enough for flock, so every user can take a lock file that root made, and a
    // start without root goes on to the checks that tell the user why it cannot run.
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Not there and not ours to make: no instance run by root holds it (root would have
        // made it). Without a lock, this start goes on to the checks that refuse it.
        if ((errno == EACCES || errno == ENOENT) && geteuid() != 0) return Result::Created;
        return Result::Failed;
    }
    struct stat st;
    // Made by us under a strict umask: others must still be able to open it.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) fchmod(fd, 0644);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    fd_ = fd;
    return Result::Created;
}

void CNamedMutex::Close() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
    fd_ = -1;
}
