#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

CNamedMutex::~CNamedMutex() {
    Close();
}

CNamedMutex::Result CNamedMutex::Create(std::u16string_view name) {
    Close();
    std::string fileName = Utf8FromText(name);
    for (auto& c : fileName) {
        if (c == '/' || c == '\\') c = '_';
    }
    const std::string path = (PrefixFolder() / "locks" / fileName).string();
    // Read-only is enough for flock, so every user can take a lock file that root made, and a
    // start without root goes on to the checks that tell the user why it cannot run.
    CUniqueFd fd(open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.IsOpen()) {
        // Not there and not ours to make: no instance run by root holds it (root would have
        // made it). Without a lock, this start goes on to the checks that refuse it.
        if ((errno == EACCES || errno == ENOENT) && geteuid() != 0) return Result::Created;
        return Result::Failed;
    }
    struct stat st;
    // Made by us under a strict umask: others must still be able to open it.
    if (fstat(fd.Get(), &st) == 0 && st.st_uid == geteuid()) fchmod(fd.Get(), 0644);
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    m_fd = std::move(fd);
    return Result::Created;
}

void CNamedMutex::Close() {
    m_fd.Reset();  // closing drops the lock
}
