#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/Prefix.h"
#include "platform/SocketIo.h"
#include "platform/Text.h"

namespace {

// Nobody accepts on the listener: a start only needs its connect to be taken or queued.
constexpr int kListenBacklog = 4;

std::string FileName(std::u16string_view name) {
    std::string fileName = Utf8FromText(name);
    for (auto& c : fileName) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    return fileName;
}

// The lock only root may open. One made otherwise (by hand, or by an older version, whose lock
// anyone could open) may be held open by someone else, so it is replaced, never taken.
CUniqueFd OpenRootsLock(int folder, const std::string& fileName) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        CUniqueFd fd(
            openat(folder, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.IsOpen()) return {};
        struct stat st;
        if (fstat(fd.Get(), &st) != 0) return {};
        if (S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0) return fd;
        if (unlinkat(folder, fileName.c_str(), 0) != 0) return {};
    }
    return {};
}

// Taken, or queued on a listener whose queue is full: either way someone listens.
bool SomeoneListens(const std::string& path, std::optional<uid_t>* listener = nullptr) {
    const auto address = MakeUnixSocketAddress(path);
    if (!address) return false;
    const CUniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.IsOpen()) return false;
    if (connect(probe.Get(), address->Get(), address->length) == 0) {
        ucred peer{};
        socklen_t length = sizeof peer;
        if (listener && getsockopt(probe.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) {
            *listener = peer.uid;
        }
        return true;
    }
    return errno == EAGAIN;
}

CUniqueFd Listen(const std::string& path) {
    const auto address = MakeUnixSocketAddress(path);
    if (!address) return {};
    CUniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.IsOpen() || bind(listener.Get(), address->Get(), address->length) != 0 ||
        listen(listener.Get(), kListenBacklog) != 0) {
        return {};
    }
    return listener;
}

}  // namespace

CNamedMutex::~CNamedMutex() {
    Close();
}

std::string CNamedMutex::SocketPath(std::u16string_view name) {
    return (PrefixFolder() / "locks" / (FileName(name) + ".socket")).string();
}

std::string CNamedMutex::UserMutexAddress(std::u16string_view name, uint32_t user) {
    // Abstract names are the whole machine's: the prefix's mark keeps each prefix's apart. FNV-1a,
    // so that every build agrees.
    uint64_t mark = 0xcbf29ce484222325ull;
    for (const unsigned char c : PrefixFolder().string()) mark = (mark ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(mark));
    return "@kestrova-mutex/" + std::string(hex) + "/" + FileName(name) + "/" +
           std::to_string(user);
}

bool CNamedMutex::RootInstanceExists(std::u16string_view name) {
    return SomeoneListens(SocketPath(name));
}

CNamedMutex::Result CNamedMutex::Create(std::u16string_view name) {
    Close();
    return geteuid() == 0 ? CreateAsRoot(name) : CreateForUser(name);
}

CNamedMutex::Result CNamedMutex::CreateAsRoot(std::u16string_view name) {
    const std::filesystem::path folderPath = PrefixFolder() / "locks";
    const CUniqueFd folder(
        open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // Everything below rests on nobody else writing in the folder.
    if (!folder.IsOpen() || fstat(folder.Get(), &st) != 0 || st.st_uid != 0 ||
        (st.st_mode & 022) != 0) {
        return Result::Failed;
    }
    const std::string fileName = FileName(name);
    CUniqueFd lock = OpenRootsLock(folder.Get(), fileName + ".lock");
    if (!lock.IsOpen()) return Result::Failed;
    if (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    // Older versions' lock, which any user could open and hold; nothing reads it any more.
    unlinkat(folder.Get(), fileName.c_str(), 0);

    // Whatever lies at the socket's name was left by an instance that ended: the lock says so.
    const std::string socketName = fileName + ".socket";
    if (unlinkat(folder.Get(), socketName.c_str(), 0) != 0 && errno != ENOENT) {
        return Result::Failed;
    }
    const std::string socketPath = (folderPath / socketName).string();
    CUniqueFd listener = Listen(socketPath);
    // Connecting needs write permission on the socket; bind made it under our umask.
    if (!listener.IsOpen() || fchmodat(folder.Get(), socketName.c_str(), 0666, 0) != 0) {
        unlinkat(folder.Get(), socketName.c_str(), 0);
        return Result::Failed;
    }
    m_lock = std::move(lock);
    m_listener = std::move(listener);
    m_socketPath = socketPath;
    return Result::Created;
}

CNamedMutex::Result CNamedMutex::CreateForUser(std::u16string_view name) {
    if (RootInstanceExists(name)) return Result::AlreadyExists;
    // An abstract socket per user: it goes with the last process that holds it, and needs no
    // folder the user may write in.
    const std::string userName = UserMutexAddress(name, geteuid());
    CUniqueFd listener = Listen(userName);
    if (listener.IsOpen()) {
        m_listener = std::move(listener);
        return Result::Created;
    }
    if (errno != EADDRINUSE) return Result::Failed;
    std::optional<uid_t> holder;
    if (SomeoneListens(userName, &holder) && holder == geteuid()) return Result::AlreadyExists;
    // Anyone may take any abstract name: another user's squatting only leads this start on to
    // the checks that refuse it, as a start without root ends anyway.
    return Result::Created;
}

void CNamedMutex::Close() {
    // The name goes while the lock is held, so that the next instance never loses its socket.
    if (!m_socketPath.empty()) unlink(m_socketPath.c_str());
    m_socketPath.clear();
    m_listener.Reset();
    m_lock.Reset();  // closing drops the lock
}
