#include "platform/HandedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/DesktopPerson.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"

uint32_t ReadHandedFile(const std::string& hostPath, uint32_t ownerUid, uint64_t maxBytes,
                        std::string& bytes) {
    bytes.clear();
    // With O_NOFOLLOW a path handle on a link is the link itself, which the type check refuses.
    const CUniqueFd handle(open(hostPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.IsOpen()) return errno == ENOENT ? kErrorFileNotFound : WinErrorFromErrno(errno);
    struct stat named {};
    if (fstat(handle.Get(), &named) != 0) return WinErrorFromErrno(errno);
    if (!S_ISREG(named.st_mode) || named.st_uid != ownerUid) return kErrorAccessDenied;
    // Reopened through the handle, not the name: the name may name something else by now.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.Get());
    const CUniqueFd file(open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) return WinErrorFromErrno(errno);
    struct stat opened {};
    if (fstat(file.Get(), &opened) != 0) return WinErrorFromErrno(errno);
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return kErrorAccessDenied;

    std::string read;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        if (n == 0) break;
        // The owner may still write to it: the size is taken from what arrives.
        if (read.size() + static_cast<size_t>(n) > maxBytes) return kErrorNotEnoughMemory;
        read.append(buffer, static_cast<size_t>(n));
    }
    bytes = std::move(read);
    return 0;
}

std::optional<uint32_t> PkexecCallerUid() {
    const char* text = std::getenv("PKEXEC_UID");
    if (!text || !*text) return std::nullopt;
    return IdFromText(text);
}
