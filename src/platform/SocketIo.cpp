#include "platform/SocketIo.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

std::optional<UnixSocketAddress> MakeUnixSocketAddress(std::string_view path) {
    UnixSocketAddress result;
    if (path.empty() || path.size() >= sizeof result.address.sun_path) return std::nullopt;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    const bool abstract = path.front() == '@';
    if (abstract) result.address.sun_path[0] = '\0';
    // An abstract name is exactly its bytes; a path name carries its terminator.
    result.length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 0 : 1));
    return result;
}

bool SendAll(int socket, const void* data, size_t length) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL: a peer that went away is a failed send, not a SIGPIPE.
        const ssize_t n = send(socket, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool ReceiveAll(int socket, void* data, size_t length) {
    auto* p = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t n = recv(socket, p, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
