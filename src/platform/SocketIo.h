#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

// The address of a Unix socket. A path that starts with '@' names an abstract socket, as
// NOTIFY_SOCKET may.
struct UnixSocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// Nothing when the path is empty or does not fit sun_path.
std::optional<UnixSocketAddress> MakeUnixSocketAddress(std::string_view path);

// Whole transfers on a stream socket: repeated until every byte has moved. False when the peer
// has gone or the socket failed; interrupted calls are retried.
bool SendAll(int socket, const void* data, size_t length);
bool ReceiveAll(int socket, void* data, size_t length);

// The same with a deadline for the whole transfer, on a blocking socket as on a non-blocking
// one, so that a peer that stalls half-way cannot hold the caller.
using SocketDeadline = std::chrono::steady_clock::time_point;
enum class SocketTransfer { Done, Failed, TimedOut };
SocketTransfer SendAllBy(int socket, const void* data, size_t length, SocketDeadline deadline);
SocketTransfer ReceiveAllBy(int socket, void* data, size_t length, SocketDeadline deadline);

// The same, with descriptors passed beside the bytes (SCM_RIGHTS, attached to the first of
// them), and on the receiving side every descriptor that came with the bytes, close-on-exec.
// Descriptors beyond kMaxPassedDescriptors in one message are closed by the kernel.
inline constexpr size_t kMaxPassedDescriptors = 4;
SocketTransfer SendAllWithDescriptorsBy(int socket, const void* data, size_t length,
                                        std::span<const int> descriptors, SocketDeadline deadline);
SocketTransfer ReceiveAllWithDescriptorsBy(int socket, void* data, size_t length,
                                           std::vector<CUniqueFd>& descriptors,
                                           SocketDeadline deadline);
