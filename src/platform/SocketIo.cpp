/*
 * Builds Unix socket addresses and moves whole buffers over stream sockets, with or without passed
 * descriptors. Each public transfer wraps one non-blocking send or receive call in a lambda and
 * hands it to TransferAll. TransferAll repeats that call until every byte has moved, and between
 * calls that find the socket not ready it waits with poll until the deadline. SendAll and
 * ReceiveAll are the deadline forms with SocketDeadline::max(), reduced to true only for Done. The
 * descriptor forms attach SCM_RIGHTS to the first sendmsg that moves bytes, and gather each
 * received descriptor into the caller's vector as an owned CUniqueFd.
 */
#include "platform/SocketIo.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

std::optional<UnixSocketAddress> MakeUnixSocketAddress(std::string_view path) {
    UnixSocketAddress result;
    // The size limit keeps one byte of sun_path free, and the address is zero-initialised, so a
    // path name is already NUL-terminated after the copy; with Linux's 108-byte sun_path, 107
    // bytes is the longest path accepted.
    if (path.empty() || path.size() >= sizeof result.address.sun_path) return std::nullopt;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    // The '@' becomes the leading NUL of an abstract name; the length then covers offsetof plus 4
    // for "@abc", but offsetof plus 7 for "/run/x" with its terminator.
    const bool abstract = path.front() == '@';
    if (abstract) result.address.sun_path[0] = '\0';
    // An abstract name is exactly its bytes; a path name carries its terminator.
    result.length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 0 : 1));
    return result;
}

namespace {

// One loop for both directions: each call moves what it can without blocking, and the wait for
// more ends at the deadline. SocketDeadline::max() waits for ever.
template <typename Move>
SocketTransfer TransferAll(int socket, size_t length, short events, SocketDeadline deadline,
                           Move move) {
    // done is the offset handed to move, and length - done is what is left, so each partial
    // transfer resumes where the last one stopped; a length of 0 returns Done without any call.
    size_t done = 0;
    while (done < length) {
        const ssize_t n = move(done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return SocketTransfer::Failed;  // the peer has gone
        if (errno == EINTR) continue;
        // Only "not ready now" leads to a wait; any other error ends the transfer.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return SocketTransfer::Failed;
        int timeout = -1;
        if (deadline != SocketDeadline::max()) {
            // Rounding up keeps a remainder such as 0.4 ms at 1 ms instead of 0, which poll would
            // take as no wait; far deadlines are clamped to INT_MAX milliseconds.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return SocketTransfer::TimedOut;
            timeout = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
        }
        pollfd ready{socket, events, 0};
        // A ready socket, or one that poll reports with an error or hang-up, goes back to move,
        // which reports the outcome; an interrupted poll loops and recomputes the remaining time.
        const int polled = poll(&ready, 1, timeout);
        if (polled == 0) return SocketTransfer::TimedOut;
        if (polled < 0 && errno != EINTR) return SocketTransfer::Failed;
    }
    return SocketTransfer::Done;
}

}  // namespace

SocketTransfer SendAllBy(int socket, const void* data, size_t length, SocketDeadline deadline) {
    const auto* p = static_cast<const char*>(data);
    // MSG_DONTWAIT makes every call non-blocking even on a blocking socket, so that only poll
    // waits and the deadline holds.
    return TransferAll(socket, length, POLLOUT, deadline, [&](size_t done, size_t left) {
        // MSG_NOSIGNAL: a peer that went away is a failed send, not a SIGPIPE.
        return send(socket, p + done, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

SocketTransfer ReceiveAllBy(int socket, void* data, size_t length, SocketDeadline deadline) {
    auto* p = static_cast<char*>(data);
    return TransferAll(socket, length, POLLIN, deadline, [&](size_t done, size_t left) {
        return recv(socket, p + done, left, MSG_DONTWAIT);
    });
}

bool SendAll(int socket, const void* data, size_t length) {
    return SendAllBy(socket, data, length, SocketDeadline::max()) == SocketTransfer::Done;
}

bool ReceiveAll(int socket, void* data, size_t length) {
    return ReceiveAllBy(socket, data, length, SocketDeadline::max()) == SocketTransfer::Done;
}

SocketTransfer SendAllWithDescriptorsBy(int socket, const void* data, size_t length,
                                        std::span<const int> descriptors, SocketDeadline deadline) {
    const auto* p = static_cast<const char*>(data);
    // The control buffer below has room for kMaxPassedDescriptors only, so a longer list fails
    // before any byte is sent.
    if (descriptors.size() > kMaxPassedDescriptors) return SocketTransfer::Failed;
    bool passed = false;
    return TransferAll(socket, length, POLLOUT, deadline, [&](size_t done, size_t left) {
        if (passed) return send(socket, p + done, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        iovec bytes{const_cast<char*>(p + done), left};
        // The buffer is sized for the maximum, but msg_controllen covers only the descriptors
        // given.
        alignas(cmsghdr) char control[CMSG_SPACE(kMaxPassedDescriptors * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &bytes;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(descriptors.size_bytes());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(descriptors.size_bytes());
        std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size_bytes());
        const ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A sendmsg that finds the socket not ready returns -1, so the descriptors are attached
        // again on the next attempt; once one call moves bytes, the rest go by plain send.
        passed = n > 0;  // the descriptors went with the first bytes that went
        return n;
    });
}

SocketTransfer ReceiveAllWithDescriptorsBy(int socket, void* data, size_t length,
                                           std::vector<CUniqueFd>& descriptors,
                                           SocketDeadline deadline) {
    auto* p = static_cast<char*>(data);
    return TransferAll(socket, length, POLLIN, deadline, [&](size_t done, size_t left) {
        iovec bytes{p + done, left};
        alignas(cmsghdr) char control[CMSG_SPACE(kMaxPassedDescriptors * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &bytes;
        message.msg_iovlen = 1;
        message.msg_control = control;
        // The whole buffer is offered, so any message can deliver up to kMaxPassedDescriptors.
        message.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC gives every received descriptor close-on-exec at the moment it arrives.
        const ssize_t n = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) return n;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            // The count is the payload after the header; a cmsg_len of CMSG_LEN(8) gives 2
            // descriptors.
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                // memcpy reads each int even when CMSG_DATA is not aligned for int.
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                // Each descriptor is owned by the vector from here on, so it stays with the caller
                // even if a later call fails.
                descriptors.emplace_back(fd);
            }
        }
        return n;
    });
}
