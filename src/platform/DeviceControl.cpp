#include "platform/DeviceControl.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/DriveInfo.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// A driver that does not take the connection within this time counts as absent: the letter
// is then free, as a device without a driver is on Windows.
constexpr auto kConnectTimeout = std::chrono::milliseconds(1000);

// A stream connect on a Unix socket either succeeds at once or fails; EAGAIN (the listener's
// backlog is full) is worth retrying until the time-out.
CUniqueFd ConnectWithTimeout(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
        CUniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.IsOpen()) return {};
        if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // Requests block until the driver answers: a full format's sector pass takes
            // minutes.
            fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        const int error = errno;
        fd.Reset();
        if (error != EAGAIN && error != EINTR) return {};
        if (std::chrono::steady_clock::now() >= deadline) return {};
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
    if (ntDeviceName.substr(0, kDevicePrefix.size()) != kDevicePrefix) return kErrorInvalidParameter;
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

CVolumeHandle::~CVolumeHandle() { Close(); }

uint32_t CVolumeHandle::Open(char16_t letter, VolumeAccess /*access*/) {
    // Access is not part of the protocol: the driver decides what each request may do.
    Close();
    const auto target = DriveTarget(letter);
    if (!target) return kErrorFileNotFound;
    if (IsDevicePath(*target)) {
        fd_ = ConnectWithTimeout((*target / "control").string());
        return fd_.IsOpen() ? 0 : kErrorFileNotFound;
    }
    struct stat st;
    if (stat(target->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorFileNotFound;
    folderHost_ = target->string();
    return 0;
}

bool CVolumeHandle::IsOpen() const {
    return fd_.IsOpen() || !folderHost_.empty();
}

uint32_t CVolumeHandle::Control(uint32_t code, const void* input, uint32_t inputLength,
                                void* output, uint32_t outputRoom, uint32_t* returned,
                                const std::function<void(uint32_t)>& progress) {
    if (returned) *returned = 0;
    if (!IsOpen()) return kErrorInvalidHandle;
    if (inputLength > kMaxDeviceTransfer || outputRoom > kMaxDeviceTransfer)
        return kErrorInvalidParameter;
    if ((inputLength > 0 && !input) || (outputRoom > 0 && !output)) return kErrorInvalidParameter;

    if (!fd_.IsOpen()) {
        // A folder-backed volume knows only its partition information.
        if (code != IOCTL_DISK_GET_PARTITION_INFO) return kErrorInvalidFunction;
        if (outputRoom < kPartitionInfoSize) return kErrorInsufficientBuffer;
        const uint8_t type = PartitionTypeOfFolder(folderHost_);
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
    // After a broken exchange the stream is out of step: the connection is of no further use.
    auto broken = [this] {
        Close();
        return kErrorIoDevice;
    };
    if (!SendAll(fd_.Get(), frame.data(), frame.size())) return broken();

    for (;;) {
        DeviceReplyHeader reply;
        if (!ReceiveAll(fd_.Get(), &reply, sizeof reply) || reply.magic != kDeviceReplyMagic)
            return broken();
        if (reply.kind == static_cast<uint32_t>(DeviceReplyKind::Progress)) {
            if (progress) progress(reply.status);
            continue;
        }
        if (reply.kind != static_cast<uint32_t>(DeviceReplyKind::Final) ||
            reply.outputLength > outputRoom)
            return broken();
        if (reply.outputLength > 0 && !ReceiveAll(fd_.Get(), output, reply.outputLength))
            return broken();
        if (returned) *returned = reply.outputLength;
        return reply.status;
    }
}

void CVolumeHandle::Close() {
    fd_.Reset();
    folderHost_.clear();
}
