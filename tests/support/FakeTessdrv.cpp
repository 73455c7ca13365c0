/*
 * Serves device-control requests on a Unix socket from a background thread, answering each by its
 * code. A request first meets a per-code failure set with Fail, then a handler from SetHandler,
 * and otherwise built-in replies that track whether a file is attached and what the query returns.
 * The test thread's setters and readers share that state with the serving thread under m_lock.
 * Every request is recorded before it is answered. Destruction writes a byte to the wake pipe so
 * that the thread's poll returns, then joins the thread. In Wedged mode the thread never accepts a
 * connection.
 */
#include "FakeTessdrv.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/DeviceControl.h"
#include "platform/SocketIo.h"
#include "platform/UniqueFd.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

CFakeTessdrv::CFakeTessdrv(unsigned deviceNumber, FakeTessdrvMode mode)
    : m_deviceNumber(deviceNumber),
      m_mode(mode),
      m_socketPath(DeviceControlSocketHost(deviceNumber)) {
    // The folder must exist before bind can create the socket file in it.
    std::filesystem::create_directories(DeviceFolderHost(deviceNumber));
    // Removes a socket file left by an earlier run; otherwise bind would fail with the address in
    // use.
    unlink(m_socketPath.c_str());
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = MakeUnixSocketAddress(m_socketPath);
    // A wedged device's queue is short, so that connecting soon waits as well.
    const int backlog = m_mode == FakeTessdrvMode::Wedged ? 0 : 16;
    // The thread is not started yet, so throwing here leaves nothing running.
    if (m_listener < 0 || !address || bind(m_listener, address->Get(), address->length) ||
        listen(m_listener, backlog) || pipe2(m_wake, O_CLOEXEC))
        throw std::runtime_error("fake tessdrv: cannot listen on " + m_socketPath);
    // Only the owner may connect.
    chmod(m_socketPath.c_str(), 0600);
    // Started last, once the listener and wake pipe are ready for Serve to poll.
    m_thread = std::thread([this] { Serve(); });
}

CFakeTessdrv::~CFakeTessdrv() {
    const char stop = 1;
    // Either mode wakes on this byte: Serve's loop breaks, or the wedged wait returns.
    if (write(m_wake[1], &stop, 1) != 1) {
        // The pipe cannot be full with one byte in it; without the byte the thread would hang.
        std::terminate();
    }
    // Joined before closing the descriptors the thread still polls.
    m_thread.join();
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
    unlink(m_socketPath.c_str());
}

void CFakeTessdrv::Fail(uint32_t code, uint32_t error) {
    std::lock_guard guard(m_lock);
    // An error of 0 clears the failure set for the code.
    if (error)
        m_failures[code] = error;
    else
        m_failures.erase(code);
}

void CFakeTessdrv::SetFilesInUse(bool inUse) {
    std::lock_guard guard(m_lock);
    m_filesInUse = inUse;
}

void CFakeTessdrv::SetQueryReply(std::vector<uint8_t> reply) {
    std::lock_guard guard(m_lock);
    m_queryReply = std::move(reply);
}

void CFakeTessdrv::SetAttachedName(const std::string& ansiName) {
    std::vector<uint8_t> reply(kQueryReplySize, 0);
    // The name is cut to kMaxAttachedNameLength bytes, but the length field gets the full size. It
    // is written low byte first, so a 300-byte name gives 0x2C, 0x01.
    std::memcpy(reply.data() + kOpenInfoNameOffset, ansiName.data(),
                std::min(ansiName.size(), kMaxAttachedNameLength));
    reply[kOpenInfoNameLengthOffset] = uint8_t(ansiName.size());
    reply[kOpenInfoNameLengthOffset + 1] = uint8_t(ansiName.size() >> 8);
    std::lock_guard guard(m_lock);
    m_queryReply = std::move(reply);
    m_attached = true;
}

void CFakeTessdrv::SetHandler(uint32_t code,
                              std::function<FakeTessdrvAnswer(const FakeTessdrvRequest&)> handler) {
    std::lock_guard guard(m_lock);
    // A new handler replaces any earlier one for the same code.
    m_handlers[code] = std::move(handler);
}

bool CFakeTessdrv::Attached() const {
    std::lock_guard guard(m_lock);
    return m_attached;
}

std::vector<FakeTessdrvRequest> CFakeTessdrv::Requests() const {
    std::lock_guard guard(m_lock);
    // Returns a copy, so the caller can read it while the thread keeps adding requests.
    return m_requests;
}

std::vector<uint32_t> CFakeTessdrv::Codes() const {
    std::lock_guard guard(m_lock);
    std::vector<uint32_t> codes;
    for (const auto& r : m_requests) codes.push_back(r.code);
    return codes;
}

void CFakeTessdrv::ClearRequests() {
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

FakeTessdrvAnswer CFakeTessdrv::Answer(const FakeTessdrvRequest& request) {
    std::function<FakeTessdrvAnswer(const FakeTessdrvRequest&)> handler;
    {
        std::lock_guard guard(m_lock);
        m_requests.push_back(request);
        // Only opening a file and changing the password carry a descriptor, and they must carry
        // exactly one. A missing or extra descriptor is refused before failures or handlers are
        // consulted.
        const bool takesFile =
            request.code == IOCTL_VDISK_OPEN_FILE || request.code == kIoctlTessChangePassword;
        if (takesFile != (request.descriptors == 1))
            return FakeTessdrvAnswer{kErrorInvalidParameter, {}, {}};
        if (const auto f = m_failures.find(request.code); f != m_failures.end())
            return FakeTessdrvAnswer{f->second, {}, {}};
        // The handler is copied out and run after the lock is released, so a handler may call the
        // setters.
        if (const auto h = m_handlers.find(request.code); h != m_handlers.end())
            handler = h->second;
    }
    if (handler) return handler(request);

    std::lock_guard guard(m_lock);
    FakeTessdrvAnswer answer;
    switch (request.code) {
        case IOCTL_VDISK_OPEN_FILE:
            // The query gives back the open request's layout, name at 76.
            m_queryReply.assign(kQueryReplySize, 0);
            std::memcpy(m_queryReply.data(), request.input.data(),
                        std::min(request.input.size(), kQueryReplySize));
            // Keeps the reply ending in a zero byte even when the input fills it.
            m_queryReply.back() = 0;
            m_attached = true;
            break;
        case IOCTL_VDISK_CLOSE_FILE:
            m_queryReply.clear();
            m_attached = false;
            break;
        case IOCTL_VDISK_QUERY_FILE:
            answer.output = m_queryReply;
            break;
        case FSCTL_LOCK_VOLUME:
            // While files are marked in use, locking the volume fails with status 5.
            if (m_filesInUse) answer.status = 5;
            break;
        case FSCTL_DISMOUNT_VOLUME:
        case FSCTL_UNLOCK_VOLUME:
        case kIoctlTessChangePassword:
            break;
        case IOCTL_DISK_GET_PARTITION_INFO:
            answer.output.assign(kPartitionInfoSize, 0);
            // A zeroed partition record whose type byte is the NTFS value.
            answer.output[kPartitionTypeOffset] = kPartitionTypeNtfs;
            break;
        default:
            // Any other code gets status 1.
            answer.status = 1;
            break;
    }
    return answer;
}

void CFakeTessdrv::Serve() {
    if (m_mode == FakeTessdrvMode::Wedged) {
        // A wedged device never accepts; the thread only waits for the wake byte, and with a
        // backlog of 0 clients soon stall.
        pollfd stop{m_wake[0], POLLIN, 0};
        while (poll(&stop, 1, -1) <= 0) {
        }
        return;
    }
    // Connection numbers start at 1 and count every client accepted over the fake's life.
    std::vector<std::pair<int, unsigned>> clients;  // socket, connection number
    unsigned connections = 0;
    for (;;) {
        // Index 0 is the wake pipe and 1 is the listener. From index 2, entries follow the clients
        // list in order, so fds[i] belongs to clients[i - 2].
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const auto& c : clients) fds.push_back({c.first, POLLIN, 0});
        // A failed or interrupted poll is simply retried.
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // A new client is added after fds was built, so it is first polled on the next round
            // and the index mapping above still holds.
            if (client >= 0) clients.emplace_back(client, ++connections);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const auto [fd, connection] = clients[i - 2];
            DeviceRequestHeader header;
            FakeTessdrvRequest request;
            std::vector<CUniqueFd> descriptors;
            // Descriptors may arrive with either the header or the input. A wrong magic or an
            // input above kMaxDeviceTransfer drops the client.
            bool ok = ReceiveAllWithDescriptorsBy(fd, &header, sizeof header, descriptors,
                                                  SocketDeadline::max()) == SocketTransfer::Done &&
                      header.magic == kDeviceRequestMagic &&
                      header.inputLength <= kMaxDeviceTransfer;
            if (ok) {
                request.code = header.code;
                request.outputRoom = header.outputRoom;
                request.connection = connection;
                request.input.resize(header.inputLength);
                ok = ReceiveAllWithDescriptorsBy(fd, request.input.data(), request.input.size(),
                                                 descriptors,
                                                 SocketDeadline::max()) == SocketTransfer::Done;
                // Counts the descriptors from both reads. The first one is stat'd so that tests
                // can tell which file was passed.
                request.descriptors = descriptors.size();
                struct stat st {};
                if (!descriptors.empty() && fstat(descriptors.front().Get(), &st) == 0) {
                    request.fileDevice = st.st_dev;
                    request.fileInode = st.st_ino;
                }
            }
            if (ok) {
                FakeTessdrvAnswer answer = Answer(request);
                // The output is cut to the room the client said it has.
                if (answer.output.size() > header.outputRoom)
                    answer.output.resize(header.outputRoom);
                // Each progress value goes out as its own frame, with the percent in the status
                // field, before the final reply.
                for (uint32_t percent : answer.progress) {
                    DeviceReplyHeader frame;
                    frame.kind = uint32_t(DeviceReplyKind::Progress);
                    frame.status = percent;
                    // Once a send fails, the later sends are skipped.
                    ok = ok && SendAll(fd, &frame, sizeof frame);
                }
                DeviceReplyHeader reply;
                reply.kind = uint32_t(DeviceReplyKind::Final);
                reply.status = answer.status;
                reply.outputLength = uint32_t(answer.output.size());
                ok = ok && SendAll(fd, &reply, sizeof reply) &&
                     SendAll(fd, answer.output.data(), answer.output.size());
            }
            if (!ok) {
                close(fd);
                // Marked rather than removed, so the indexes stay valid for the rest of this pass;
                // erase_if drops it afterwards.
                clients[i - 2].first = -1;
            }
        }
        std::erase_if(clients, [](const auto& c) { return c.first < 0; });
    }
    // Connections still open when the fake stops are closed here.
    for (const auto& c : clients) close(c.first);
}
