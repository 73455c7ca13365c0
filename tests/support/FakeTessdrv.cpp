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
#include "platform/VdiskInterface.h"

CFakeTessdrv::CFakeTessdrv(unsigned deviceNumber, FakeTessdrvMode mode)
    : deviceNumber_(deviceNumber), mode_(mode), socketPath_(DeviceControlSocketHost(deviceNumber)) {
    std::filesystem::create_directories(DeviceFolderHost(deviceNumber));
    unlink(socketPath_.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = MakeUnixSocketAddress(socketPath_);
    // A wedged device's queue is short, so that connecting soon waits as well.
    const int backlog = mode_ == FakeTessdrvMode::Wedged ? 0 : 16;
    if (listener_ < 0 || !address || bind(listener_, address->Get(), address->length) ||
        listen(listener_, backlog) || pipe2(wake_, O_CLOEXEC))
        throw std::runtime_error("fake tessdrv: cannot listen on " + socketPath_);
    chmod(socketPath_.c_str(), 0600);
    thread_ = std::thread([this] { Serve(); });
}

CFakeTessdrv::~CFakeTessdrv() {
    const char stop = 1;
    if (write(wake_[1], &stop, 1) != 1) {
        // The pipe cannot be full with one byte in it; without the byte the thread would hang.
        std::terminate();
    }
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
    unlink(socketPath_.c_str());
}

void CFakeTessdrv::Fail(uint32_t code, uint32_t error) {
    std::lock_guard guard(lock_);
    if (error)
        failures_[code] = error;
    else
        failures_.erase(code);
}

void CFakeTessdrv::SetFilesInUse(bool inUse) {
    std::lock_guard guard(lock_);
    filesInUse_ = inUse;
}

void CFakeTessdrv::SetQueryReply(std::vector<uint8_t> reply) {
    std::lock_guard guard(lock_);
    queryReply_ = std::move(reply);
}

void CFakeTessdrv::SetAttachedName(const std::string& ansiName) {
    std::vector<uint8_t> reply(kQueryReplySize, 0);
    std::memcpy(reply.data() + kOpenInfoNameOffset, ansiName.data(),
                std::min(ansiName.size(), kMaxAttachedNameLength));
    reply[kOpenInfoNameLengthOffset] = uint8_t(ansiName.size());
    reply[kOpenInfoNameLengthOffset + 1] = uint8_t(ansiName.size() >> 8);
    std::lock_guard guard(lock_);
    queryReply_ = std::move(reply);
    attached_ = true;
}

void CFakeTessdrv::SetHandler(uint32_t code,
                              std::function<FakeTessdrvAnswer(const FakeTessdrvRequest&)> handler) {
    std::lock_guard guard(lock_);
    handlers_[code] = std::move(handler);
}

bool CFakeTessdrv::Attached() const {
    std::lock_guard guard(lock_);
    return attached_;
}

std::vector<FakeTessdrvRequest> CFakeTessdrv::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<uint32_t> CFakeTessdrv::Codes() const {
    std::lock_guard guard(lock_);
    std::vector<uint32_t> codes;
    for (const auto& r : requests_) codes.push_back(r.code);
    return codes;
}

void CFakeTessdrv::ClearRequests() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

FakeTessdrvAnswer CFakeTessdrv::Answer(const FakeTessdrvRequest& request) {
    std::function<FakeTessdrvAnswer(const FakeTessdrvRequest&)> handler;
    {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
        if (const auto f = failures_.find(request.code); f != failures_.end())
            return FakeTessdrvAnswer{f->second, {}, {}};
        if (const auto h = handlers_.find(request.code); h != handlers_.end()) handler = h->second;
    }
    if (handler) return handler(request);

    std::lock_guard guard(lock_);
    FakeTessdrvAnswer answer;
    switch (request.code) {
        case IOCTL_VDISK_OPEN_FILE:
            // The query gives back the open request's layout, name at 76.
            queryReply_.assign(kQueryReplySize, 0);
            std::memcpy(queryReply_.data(), request.input.data(),
                        std::min(request.input.size(), kQueryReplySize));
            queryReply_.back() = 0;
            attached_ = true;
            break;
        case IOCTL_VDISK_CLOSE_FILE:
            queryReply_.clear();
            attached_ = false;
            break;
        case IOCTL_VDISK_QUERY_FILE:
            answer.output = queryReply_;
            break;
        case FSCTL_LOCK_VOLUME:
            if (filesInUse_) answer.status = 5;
            break;
        case FSCTL_DISMOUNT_VOLUME:
        case FSCTL_UNLOCK_VOLUME:
        case kIoctlTessChangePassword:
            break;
        case IOCTL_DISK_GET_PARTITION_INFO:
            answer.output.assign(kPartitionInfoSize, 0);
            answer.output[kPartitionTypeOffset] = kPartitionTypeNtfs;
            break;
        default:
            answer.status = 1;
            break;
    }
    return answer;
}

void CFakeTessdrv::Serve() {
    if (mode_ == FakeTessdrvMode::Wedged) {
        pollfd stop{wake_[0], POLLIN, 0};
        while (poll(&stop, 1, -1) <= 0) {
        }
        return;
    }
    std::vector<std::pair<int, unsigned>> clients;  // socket, connection number
    unsigned connections = 0;
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& c : clients) fds.push_back({c.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) clients.emplace_back(client, ++connections);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const auto [fd, connection] = clients[i - 2];
            DeviceRequestHeader header;
            FakeTessdrvRequest request;
            bool ok = ReceiveAll(fd, &header, sizeof header) &&
                      header.magic == kDeviceRequestMagic &&
                      header.inputLength <= kMaxDeviceTransfer;
            if (ok) {
                request.code = header.code;
                request.outputRoom = header.outputRoom;
                request.connection = connection;
                request.input.resize(header.inputLength);
                ok = ReceiveAll(fd, request.input.data(), request.input.size());
            }
            if (ok) {
                FakeTessdrvAnswer answer = Answer(request);
                if (answer.output.size() > header.outputRoom)
                    answer.output.resize(header.outputRoom);
                for (uint32_t percent : answer.progress) {
                    DeviceReplyHeader frame;
                    frame.kind = uint32_t(DeviceReplyKind::Progress);
                    frame.status = percent;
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
                clients[i - 2].first = -1;
            }
        }
        std::erase_if(clients, [](const auto& c) { return c.first < 0; });
    }
    for (const auto& c : clients) close(c.first);
}
