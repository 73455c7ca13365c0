#include "platform/DeviceControl.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DriveInfo.h"
#include "platform/Prefix.h"
#include "platform/SecureWipe.h"
#include "platform/SocketIo.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// A driver that takes no connection, or leaves a query unanswered, for this long is stuck. Its
// letter counts as in use (it may hold an open box), and the request fails.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(1000);

// When the answer to a request is due. Open, close and the format's requests wait for the
// driver: key derivation and flushing a large volume take time.
SocketDeadline AnswerDeadline(uint32_t code) {
    const auto now = std::chrono::steady_clock::now();
    switch (code) {
        case IOCTL_VDISK_QUERY_FILE:
        case IOCTL_DISK_GET_PARTITION_INFO:
        case kIoctlTessSetOwner:
        case kIoctlTessQueryShownFolder:
            return now + kAnswerTimeout;
        case FSCTL_LOCK_VOLUME:
        case FSCTL_UNLOCK_VOLUME:
        case FSCTL_DISMOUNT_VOLUME:
            return now + kVolumeRequestTimeout;
        default:
            return SocketDeadline::max();
    }
}

// A stream connect on a Unix socket either succeeds at once or fails; EAGAIN (the listener's
// backlog is full) is worth retrying until the time-out. Returns a Windows error code: 2 when
// nothing listens, kErrorTimeout when the driver does not take the connection.
uint32_t ConnectWithTimeout(const std::string& socketPath, CUniqueFd& fd) {
    fd.Reset();
    const auto address = MakeUnixSocketAddress(socketPath);
    if (!address) return kErrorFileNotFound;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        CUniqueFd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!s.IsOpen()) return WinErrorFromErrno(errno);
        if (connect(s.Get(), address->Get(), address->length) == 0) {
            // Long requests block until the driver answers: a full format's sector pass takes
            // minutes.
            fcntl(s.Get(), F_SETFL, fcntl(s.Get(), F_GETFL) & ~O_NONBLOCK);
            fd = std::move(s);
            return 0;
        }
        const int error = errno;
        s.Reset();
        if (error != EAGAIN && error != EINTR) return kErrorFileNotFound;
        if (std::chrono::steady_clock::now() >= deadline) return kErrorTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string DeviceFolderHost(unsigned deviceNumber) {
    return (DeviceRootFolder() / "tessdrv" / ("tessdrv" + std::to_string(deviceNumber))).string();
}

std::string DeviceControlSocketHost(unsigned deviceNumber) {
    return DeviceFolderHost(deviceNumber) + "/control";
}

uint32_t DefineDosDeviceRaw(char16_t letter, std::u16string_view ntDeviceName) {
    constexpr std::u16string_view kDevicePrefix = u"\\Device\\";
    if (ntDeviceName.substr(0, kDevicePrefix.size()) != kDevicePrefix)
        return kErrorInvalidParameter;
    fs::path target = DeviceRootFolder();
    std::u16string_view rest = ntDeviceName.substr(kDevicePrefix.size());
    while (!rest.empty()) {
        const size_t cut = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, cut);
        if (part.empty() || part == u"." || part == u"..") return kErrorInvalidParameter;
        target /= Utf8FromText(part);
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
    }
    return DefineDrive(letter, target);
}

CVolumeHandle::~CVolumeHandle() {
    Close();
}

uint32_t CVolumeHandle::Open(char16_t letter, VolumeAccess /*access*/) {
    // Access is not part of the protocol: the driver decides what each request may do.
    Close();
    const auto target = DriveTarget(letter);
    if (!target) return kErrorFileNotFound;
    if (IsDevicePath(*target)) return ConnectWithTimeout((*target / "control").string(), m_fd);
    struct stat st;
    if (stat(target->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorFileNotFound;
    m_folderHost = target->string();
    return 0;
}

bool CVolumeHandle::IsOpen() const {
    return m_fd.IsOpen() || !m_folderHost.empty();
}

uint32_t CVolumeHandle::Control(uint32_t code, const void* input, uint32_t inputLength,
                                void* output, uint32_t outputRoom, uint32_t* returned,
                                const std::function<void(uint32_t)>& progress, int descriptor) {
    if (returned) *returned = 0;
    if (!IsOpen()) return kErrorInvalidHandle;
    if (inputLength > kMaxDeviceTransfer || outputRoom > kMaxDeviceTransfer)
        return kErrorInvalidParameter;
    if ((inputLength > 0 && !input) || (outputRoom > 0 && !output)) return kErrorInvalidParameter;

    if (!m_fd.IsOpen()) {
        // A folder-backed volume knows only its partition information.
        if (code != IOCTL_DISK_GET_PARTITION_INFO) return kErrorInvalidFunction;
        if (outputRoom < kPartitionInfoSize) return kErrorInsufficientBuffer;
        const uint8_t type = PartitionTypeOfFolder(m_folderHost);
        if (type == 0) return kErrorNotReady;
        std::memset(output, 0, kPartitionInfoSize);
        static_cast<uint8_t*>(output)[kPartitionTypeOffset] = type;
        if (returned) *returned = kPartitionInfoSize;
        return 0;
    }

    DeviceRequestHeader request;
    request.code = code;
    request.inputLength = inputLength;
    request.outputRoom = outputRoom;
    std::vector<char> frame(sizeof request + inputLength);
    std::memcpy(frame.data(), &request, sizeof request);
    if (inputLength > 0) std::memcpy(frame.data() + sizeof request, input, inputLength);
    const SocketDeadline deadline = AnswerDeadline(code);
    // After a broken or timed-out exchange the stream is out of step: the connection is of no
    // further use.
    auto broken = [this](SocketTransfer transfer = SocketTransfer::Failed) {
        Close();
        return transfer == SocketTransfer::TimedOut ? kErrorTimeout : kErrorIoDevice;
    };
    const auto sent = descriptor >= 0
                          ? SendAllWithDescriptorsBy(m_fd.Get(), frame.data(), frame.size(),
                                                     {&descriptor, 1}, deadline)
                          : SendAllBy(m_fd.Get(), frame.data(), frame.size(), deadline);
    SecureWipe(frame);  // an open request carries the password
    if (sent != SocketTransfer::Done) return broken(sent);

    for (;;) {
        DeviceReplyHeader reply;
        if (const auto got = ReceiveAllBy(m_fd.Get(), &reply, sizeof reply, deadline);
            got != SocketTransfer::Done)
            return broken(got);
        if (reply.magic != kDeviceReplyMagic) return broken();
        if (reply.kind == static_cast<uint32_t>(DeviceReplyKind::Progress)) {
            if (progress) progress(reply.status);
            continue;
        }
        if (reply.kind != static_cast<uint32_t>(DeviceReplyKind::Final) ||
            reply.outputLength > outputRoom)
            return broken();
        if (reply.outputLength > 0) {
            const auto got = ReceiveAllBy(m_fd.Get(), output, reply.outputLength, deadline);
            if (got != SocketTransfer::Done) return broken(got);
        }
        if (returned) *returned = reply.outputLength;
        return reply.status;
    }
}

void CVolumeHandle::Close() {
    m_fd.Reset();
    m_folderHost.clear();
}
