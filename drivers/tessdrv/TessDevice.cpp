#include "TessDevice.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "HeaderCopies.h"
#include "OpenRequest.h"
#include "VolumeHolders.h"
#include "platform/AccessToken.h"
#include "platform/ChildProcess.h"
#include "platform/DebugOutput.h"
#include "platform/DeviceControl.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace {

constexpr uint32_t kErrorNotLocked = 158;
constexpr uint32_t kErrorUnrecognizedVolume = 1005;

// A client that stalls in the middle of a request frame holds the device no longer than this:
// well inside the second in which clients expect the answer to a query queued behind it.
constexpr auto kRequestFrameTimeout = std::chrono::milliseconds(500);
constexpr int kMountTimeoutMs = 20000;
constexpr int kOrderlyExitTimeoutMs = 60000;
constexpr int kForcedExitTimeoutMs = 5000;
// A program that looks into a volume as it appears (a desktop's file manager or volume monitor
// reading a new mount) holds it for a moment: an unmount waits this long for it to let go
// before the volume counts as in use.
constexpr auto kLetGoTimeout = std::chrono::milliseconds(500);
constexpr auto kLetGoPoll = std::chrono::milliseconds(10);
// Besides the kernel's unmount, a lock or dismount waits at most for ntfs-3g's orderly and forced
// exit, an unlock for a mount: a client waits longer than either before it counts the driver as
// stuck.
static_assert(std::chrono::milliseconds(kOrderlyExitTimeoutMs + kForcedExitTimeoutMs) +
                      2 * kLetGoTimeout <
                  kVolumeRequestTimeout &&
              std::chrono::milliseconds(kMountTimeoutMs) < kVolumeRequestTimeout);

void Log(const std::string& text) {
    OutputDebugNarrow("tessdrv: " + text + "\n");
}

// Repeats `unmount` (false while the mount is busy) until it succeeds or the holder has had its
// moment; false when the mount stays busy.
template <typename Unmount>
bool UnmountOnceLetGo(Unmount unmount) {
    const auto deadline = std::chrono::steady_clock::now() + kLetGoTimeout;
    while (!unmount()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLetGoPoll);
    }
    return true;
}

bool SendFrame(int fd, DeviceReplyKind kind, uint32_t status, const std::vector<uint8_t>& output) {
    DeviceReplyHeader reply;
    reply.kind = static_cast<uint32_t>(kind);
    reply.status = status;
    reply.outputLength = static_cast<uint32_t>(output.size());
    std::vector<uint8_t> frame(reinterpret_cast<const uint8_t*>(&reply),
                               reinterpret_cast<const uint8_t*>(&reply) + sizeof reply);
    frame.insert(frame.end(), output.begin(), output.end());
    return SendAll(fd, frame.data(), frame.size());
}

// The group the volume is mounted for: the administrators', or root's when there is none.
gid_t AdministratorsGroup() {
    return AdministratorsGroupId().value_or(0);
}

dev_t DeviceOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

CTessDevice::CTessDevice(unsigned number, CDeviceSet& set) : m_number(number), m_set(set) {
    m_folder = DeviceFolderHost(number);
    m_rawFolder = m_folder + "/raw";
    m_volumeFolder = m_folder + "/volume";
}

CTessDevice::~CTessDevice() {
    Stop();
}

bool CTessDevice::Start() {
    // Administrators reach volume/ through the device folder; raw/ is root's alone.
    if (!CreatePrefixFolder(m_folder, FolderAccess::Administrators) ||
        !CreatePrefixFolder(m_rawFolder, FolderAccess::RootOnly) ||
        !CreatePrefixFolder(m_volumeFolder, FolderAccess::Administrators)) {
        Log("cannot make the folders of " + m_folder + ": " + std::strerror(errno));
        return false;
    }
    if (!EnsureEmptyVolume()) return false;

    const std::string socketPath = DeviceControlSocketHost(m_number);
    const auto address = MakeUnixSocketAddress(socketPath);
    if (!address) {
        Log("control socket path too long: " + socketPath);
        return false;
    }
    unlink(socketPath.c_str());
    m_listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The daemon's umask keeps the socket root's alone from the moment it exists.
    if (!m_listener.IsOpen() || bind(m_listener.Get(), address->Get(), address->length) != 0 ||
        chmod(socketPath.c_str(), 0600) != 0 || listen(m_listener.Get(), 16) != 0) {
        Log("cannot listen on " + socketPath + ": " + std::strerror(errno));
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    m_wakeRead.Reset(pipeFds[0]);
    m_wakeWrite.Reset(pipeFds[1]);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CTessDevice::Stop() {
    if (m_thread.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(m_wakeWrite.Get(), &byte, 1);
        m_thread.join();
    }
    m_listener.Reset();
    m_wakeRead.Reset();
    m_wakeWrite.Reset();
    // No letter leads here once the daemon has gone, and the next start mounts a new one.
    if (m_emptyDevice != 0 && DeviceOf(m_volumeFolder) == m_emptyDevice)
        umount2(m_volumeFolder.c_str(), MNT_DETACH);
    m_emptyDevice = 0;
}

bool CTessDevice::IsAttachedTo(dev_t device, ino_t inode) const {
    return m_attachedInode.load() == inode && m_attachedDevice.load() == device && inode != 0;
}

void CTessDevice::Serve() {
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakeRead.Get(), POLLIN, 0});
        fds.push_back({m_listener.Get(), POLLIN, 0});
        for (const auto& c : m_connections) fds.push_back({c.Get(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;
        if (fds[1].revents & POLLIN) {
            CUniqueFd c(accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (c.IsOpen()) {
                ucred peer{};
                socklen_t length = sizeof peer;
                if (getsockopt(c.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                    peer.uid != 0) {
                    c.Reset();  // only root attaches and detaches
                } else {
                    m_connections.push_back(std::move(c));
                }
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (!HandleRequest(fds[i].fd)) ConnectionClosed(fds[i].fd);
        }
    }
    // A failure is logged by Detach; nobody is left to answer.
    if (m_attachedInode.load() != 0) (void)Detach();
    m_connections.clear();
    m_lockOwner = -1;
    unlink(DeviceControlSocketHost(m_number).c_str());
}

bool CTessDevice::HandleRequest(int connection) {
    const SocketDeadline deadline = std::chrono::steady_clock::now() + kRequestFrameTimeout;
    DeviceRequestHeader request;
    std::vector<CUniqueFd> descriptors;
    if (ReceiveAllWithDescriptorsBy(connection, &request, sizeof request, descriptors, deadline) !=
            SocketTransfer::Done ||
        request.magic != kDeviceRequestMagic || request.inputLength > kMaxDeviceTransfer ||
        request.outputRoom > kMaxDeviceTransfer)
        return false;
    std::vector<uint8_t> input(request.inputLength);
    if (ReceiveAllWithDescriptorsBy(connection, input.data(), input.size(), descriptors,
                                    deadline) != SocketTransfer::Done)
        return false;
    // The open and the password change take their container beside the request, exactly one;
    // nothing else takes a descriptor. Whatever is not taken is closed with the vector.
    const bool takesContainer =
        request.code == IOCTL_VDISK_OPEN_FILE || request.code == kIoctlTessChangePassword;
    Reply reply = takesContainer != (descriptors.size() == 1)
                      ? Reply{kErrorInvalidParameter, {}}
                      : Dispatch(connection, request.code, input, request.outputRoom,
                                 takesContainer ? std::move(descriptors.front()) : CUniqueFd());
    OPENSSL_cleanse(input.data(), input.size());  // the open request carries the password
    if (reply.output.size() > request.outputRoom) reply.output.resize(request.outputRoom);
    return SendFrame(connection, DeviceReplyKind::Final, reply.status, reply.output);
}

void CTessDevice::ConnectionClosed(int connection) {
    // A lock dies with the handle that took it.
    if (m_lockOwner == connection) UnlockVolume(connection);
    m_pendingOwners.erase(connection);
    std::erase_if(m_connections,
                  [connection](const CUniqueFd& c) { return c.Get() == connection; });
}

CTessDevice::Reply CTessDevice::Dispatch(int connection, uint32_t code,
                                         const std::vector<uint8_t>& input, uint32_t outputRoom,
                                         CUniqueFd container) {
    switch (code) {
        case IOCTL_VDISK_OPEN_FILE:
            return {OpenFile(connection, input, std::move(container)), {}};
        case IOCTL_VDISK_CLOSE_FILE:
            return {CloseFile(connection), {}};
        case IOCTL_VDISK_QUERY_FILE: {
            Reply reply = QueryFile();
            if (reply.output.size() > outputRoom) return {kErrorInsufficientBuffer, {}};
            return reply;
        }
        case FSCTL_LOCK_VOLUME:
            return {LockVolume(connection), {}};
        case FSCTL_UNLOCK_VOLUME:
            return {UnlockVolume(connection), {}};
        case FSCTL_DISMOUNT_VOLUME:
            return {DismountVolume(connection), {}};
        case IOCTL_DISK_GET_PARTITION_INFO:
            return PartitionInfo(outputRoom);
        case kIoctlTessPrepareFormat:
            return {PrepareFormat(connection, input), {}};
        case kIoctlTessChangePassword:
            return {ChangePassword(input, std::move(container)), {}};
        case kIoctlTessMountVolume:
            if (m_attachedInode.load() == 0) return {kErrorNotReady, {}};
            if (m_lockOwner >= 0 && m_lockOwner != connection) return {kErrorAccessDenied, {}};
            return {MountVolume(), {}};
        case kIoctlTessSetOwner:
            return {SetOwner(connection, input), {}};
        case kIoctlTessQueryShownFolder:
            if (m_shownFolder.size() > outputRoom) return {kErrorInsufficientBuffer, {}};
            return {0, std::vector<uint8_t>(m_shownFolder.begin(), m_shownFolder.end())};
        default:
            return {kErrorInvalidFunction, {}};
    }
}

uint32_t CTessDevice::SetOwner(int connection, const std::vector<uint8_t>& input) {
    OwnerRequest request;
    if (const uint32_t rc = ParseOwnerRequest(input.data(), input.size(), request)) return rc;
    m_pendingOwners[connection] = {.uid = request.uid,
                                   .gid = request.gid,
                                   .person = std::move(request.person),
                                   .box = std::move(request.box)};
    return 0;
}

uint32_t CTessDevice::AdmitContainer(dev_t device, ino_t inode) {
    return m_set.IsAttachedElsewhere(*this, device, inode) ? kErrorSharingViolation : 0u;
}

uint32_t CTessDevice::OpenFile(int connection, const std::vector<uint8_t>& input,
                               CUniqueFd container) {
    if (m_attachedInode.load() != 0) return kErrorBusy;
    // The owner named on this handle goes with this open, whatever its outcome.
    MediaOwner owner;
    if (const auto pending = m_pendingOwners.find(connection); pending != m_pendingOwners.end()) {
        owner = std::move(pending->second);
        m_pendingOwners.erase(pending);
    }
    OpenRequest request;
    uint32_t rc = ParseOpenRequest(input.data(), input.size(), request);
    if (rc != 0) return rc;
    // The request's path names the box for the query only: the container is the descriptor.
    rc = m_disk.Open(std::move(container), request.name, request.containerSize, request.keyTag,
                     request.password,
                     [this](dev_t device, ino_t inode) { return AdmitContainer(device, inode); });
    if (rc != 0) return rc;
    rc = m_fuseDisk.Start(m_rawFolder, m_disk);
    if (rc != 0) {
        m_disk.Close();
        return rc;
    }
    m_attachedName = request.name;
    m_attachedSize = request.containerSize;
    m_owner = std::move(owner);
    m_attachedDevice = m_disk.Device();
    m_attachedInode = m_disk.Inode();
    if (m_disk.HoldsNtfs()) {
        rc = MountVolume();
        if (rc != 0) {
            (void)Detach();  // the mount's failure is the one to report; Detach logs its own
            return rc;
        }
    }
    return 0;
}

uint32_t CTessDevice::ChangePassword(const std::vector<uint8_t>& input, CUniqueFd container) {
    if (m_attachedInode.load() != 0) return kErrorBusy;
    ChangePasswordRequest request;
    uint32_t rc = ParseChangePasswordRequest(input.data(), input.size(), request);
    if (rc != 0) return rc;
    const std::string& name = request.open.name;
    rc = ChangeContainerPassword(
        {container.Get(), name}, request.open.containerSize, request.open.keyTag,
        request.open.password, request.newPassword, request.newCheckBlock,
        [this](dev_t device, ino_t inode) { return AdmitContainer(device, inode); });
    Log(rc == 0 ? "changed the password of " + name
                : "refused a password change (" + std::to_string(rc) + "): " + name);
    return rc;
}

uint32_t CTessDevice::CloseFile(int connection) {
    if (m_attachedInode.load() == 0) return 0;
    if (m_lockOwner == connection) {
        const uint32_t rc = UnmountVolume(false);
        if (rc != 0) return rc;
        // ntfs-3g has ended; what it left in the kernel's cache goes to the container now. A
        // write that never reached it (a full host) keeps the box attached: the unlock brings
        // the volume back, so its files can still be copied out before a forced close.
        const int synced = m_fuseDisk.Sync();
        const int flushed = m_disk.Flush();
        if (const int failed = flushed != 0 ? flushed : synced; failed != 0) {
            Log("the box " + m_attachedName + " stays open: its container lost writes (" +
                std::strerror(-failed) + ")");
            return WinErrorFromErrno(-failed);
        }
    }
    // Without the lock this is the forced path: Detach unmounts lazily at once.
    const int failed = Detach();
    return failed != 0 ? WinErrorFromErrno(-failed) : 0u;
}

int CTessDevice::Detach() {
    UnmountVolume(true);
    const int synced = m_fuseDisk.Stop();
    const int closed = m_disk.Close();
    const int failed = closed != 0 ? closed : synced;
    if (failed != 0) {
        Log("the box " + m_attachedName +
            " closed without all of its writes: " + std::strerror(-failed));
    }
    // The disk's workers and buffers are gone: their memory goes back to the system.
    malloc_trim(0);
    m_attachedName.clear();
    m_attachedSize = 0;
    m_owner = {};
    m_attachedDevice = 0;
    m_attachedInode = 0;
    return failed;
}

CTessDevice::Reply CTessDevice::QueryFile() const {
    Reply reply;
    if (m_attachedInode.load() == 0) {
        reply.output.assign(kQueryNothingAttached, 0);
        return reply;
    }
    // The key fields stay zero: nobody needs the password back.
    reply.output.assign(kQueryReplySize, 0);
    std::memcpy(reply.output.data() + kOpenInfoSizeOffset, &m_attachedSize, sizeof m_attachedSize);
    const auto nameLength = static_cast<uint16_t>(m_attachedName.size());
    std::memcpy(reply.output.data() + kOpenInfoNameLengthOffset, &nameLength, sizeof nameLength);
    std::memcpy(reply.output.data() + kOpenInfoNameOffset, m_attachedName.data(), nameLength);
    return reply;
}

uint32_t CTessDevice::LockVolume(int connection) {
    if (m_lockOwner == connection) return 0;
    if (m_lockOwner >= 0) return kErrorAccessDenied;
    if (m_attachedInode.load() != 0) {
        // The kernel refuses the unmount while anything holds a file or a working folder on
        // the volume: that is exactly "in use".
        const uint32_t rc = UnmountVolume(false);
        if (rc != 0) return rc;
    }
    m_lockOwner = connection;
    return 0;
}

uint32_t CTessDevice::UnlockVolume(int connection) {
    if (m_lockOwner != connection) return m_attachedInode.load() != 0 ? kErrorNotLocked : 0;
    m_lockOwner = -1;
    // Locked but not closed: the volume comes back.
    if (m_attachedInode.load() != 0 && m_ntfsPid < 0 && m_disk.HoldsNtfs()) return MountVolume();
    return 0;
}

uint32_t CTessDevice::DismountVolume(int connection) {
    if (m_attachedInode.load() == 0 || m_lockOwner == connection) return 0;
    if (m_lockOwner >= 0) return kErrorAccessDenied;
    return UnmountVolume(false);
}

CTessDevice::Reply CTessDevice::PartitionInfo(uint32_t outputRoom) {
    if (m_attachedInode.load() == 0) return {kErrorNotReady, {}};
    if (outputRoom < kPartitionInfoSize) return {kErrorInsufficientBuffer, {}};
    Reply reply;
    reply.output.assign(kPartitionInfoSize, 0);
    const uint64_t length = m_disk.DiskSize();
    const uint32_t partitionNumber = 1;
    const uint8_t type = m_disk.HoldsNtfs() ? kPartitionTypeNtfs : 0;
    std::memcpy(reply.output.data() + 8, &length, sizeof length);
    std::memcpy(reply.output.data() + 20, &partitionNumber, sizeof partitionNumber);
    reply.output[kPartitionTypeOffset] = type;
    reply.output[kPartitionTypeOffset + 2] = type != 0 ? 1 : 0;  // RecognizedPartition
    return reply;
}

uint32_t CTessDevice::PrepareFormat(int connection, const std::vector<uint8_t>& input) {
    if (m_attachedInode.load() == 0) return kErrorNotReady;
    if (input.size() != 1 || input[0] > 1) return kErrorInvalidParameter;
    if (m_lockOwner >= 0 && m_lockOwner != connection) return kErrorAccessDenied;
    uint32_t rc = UnmountVolume(false);
    if (rc != 0) return rc;
    if (input[0] == 1) {
        // The pass writes the container beside the kernel's cache of the disk: whatever is
        // dirty there goes first, and nothing cached from before outlives the pass.
        if (m_fuseDisk.DropCache() != 0) return kErrorIoDevice;
        int zeroed = m_disk.ZeroAll([connection](uint32_t percent) {
            SendFrame(connection, DeviceReplyKind::Progress, percent, {});
        });
        if (const int dropped = m_fuseDisk.DropCache(); zeroed == 0) zeroed = dropped;
        if (zeroed != 0) {
            Log("the sector pass failed on " + m_attachedName + ": " + std::strerror(-zeroed));
            return WinErrorFromErrno(-zeroed);
        }
        if (m_disk.Flush() != 0) return kErrorIoDevice;
    }
    return 0;
}

uint32_t CTessDevice::MountVolume() {
    if (m_ntfsPid > 0) return 0;
    if (!m_disk.HoldsNtfs()) return kErrorUnrecognizedVolume;
    const std::string program = FindProgram("ntfs-3g");
    if (program.empty()) {
        Log("ntfs-3g is not installed");
        return kErrorFileNotFound;
    }
    // Owner the box's person (root when none was named), the administrators' group, never
    // readable by other users; the owner may set times. The child dies with this thread, which
    // lives as long as the daemon.
    const std::string options = "uid=" + std::to_string(m_owner.uid) +
                                ",gid=" + std::to_string(AdministratorsGroup()) +
                                ",umask=007,nosuid,nodev,big_writes,no_detach";
    const pid_t pid = SpawnProgram(
        {program, "-o", options, m_folder + "/" + kRawDiskRelativePath, m_volumeFolder},
        {.stdoutFd = -1, .stderrFd = -1, .dieWithParent = true, .environment = {"LC_ALL=C.UTF-8"}});
    if (pid < 0) return WinErrorFromErrno(errno);
    for (int waited = 0; waited < kMountTimeoutMs; waited += 5) {
        const dev_t mounted = DeviceOf(m_volumeFolder);
        if (mounted != 0 && mounted != m_emptyDevice) {
            m_ntfsPid = pid;
            ShowVolume();
            return 0;
        }
        if (WaitProgram(pid, 5)) {
            Log("ntfs-3g could not mount " + m_attachedName);
            return kErrorUnrecognizedVolume;
        }
    }
    kill(pid, SIGKILL);
    WaitProgram(pid);
    if (VolumeMounted()) umount2(m_volumeFolder.c_str(), MNT_DETACH);
    EnsureEmptyVolume();
    return kErrorTimeout;
}

void CTessDevice::ShowVolume() {
    if (m_owner.person.empty() || !m_shownFolder.empty()) return;
    std::string why;
    m_shownFolder = ShowInMedia(m_volumeFolder, m_owner, why);
    // The box is open all the same, at its drive letter.
    if (m_shownFolder.empty()) Log("the box " + m_attachedName + " shows nowhere: " + why);
    if (!m_shownFolder.empty()) RecordShownFolder(m_folder, m_shownFolder);
}

uint32_t CTessDevice::UnmountVolume(bool lazy) {
    if (m_ntfsPid <= 0) return 0;
    // The person's mount goes first: files held open through it count as in use, and a bind
    // left behind would keep the volume alive after its container has gone.
    if (!m_shownFolder.empty()) {
        if (!UnmountOnceLetGo([&] { return HideFromMedia(m_shownFolder, lazy); }))
            return VolumeInUse();
        m_shownFolder.clear();
        ForgetShownFolder(m_folder);
    }
    // EINVAL: no longer mounted (ntfs-3g died); its exit is still waited for below.
    if (!UnmountOnceLetGo([&] {
            return umount2(m_volumeFolder.c_str(), lazy ? MNT_DETACH : 0) == 0 || errno != EBUSY;
        })) {
        ShowVolume();  // still open: the person keeps their folder
        return VolumeInUse();
    }
    // ntfs-3g writes its last changes to the disk when it ends; the disk stays until then.
    // Lazily detached, it lives on while files are held open: those lose their handles.
    std::optional<int> exited = WaitProgram(m_ntfsPid, lazy ? 200 : kOrderlyExitTimeoutMs);
    if (!exited) {
        kill(m_ntfsPid, SIGTERM);
        exited = WaitProgram(m_ntfsPid, kForcedExitTimeoutMs);
    }
    if (!exited) {
        kill(m_ntfsPid, SIGKILL);
        WaitProgram(m_ntfsPid);
    }
    m_ntfsPid = -1;
    if (VolumeMounted()) umount2(m_volumeFolder.c_str(), MNT_DETACH);
    if (!EnsureEmptyVolume()) return kErrorIoDevice;
    return 0;
}

uint32_t CTessDevice::VolumeInUse() const {
    std::vector<std::string> points = {m_volumeFolder};
    if (!m_shownFolder.empty()) points.push_back(m_shownFolder);
    const std::string holders = VolumeHolders(points);
    Log("the box " + m_attachedName + " is in use" +
        (holders.empty() ? std::string(" (held by nobody this daemon can see)")
                         : " by " + holders));
    return kErrorAccessDenied;
}

bool CTessDevice::VolumeMounted() const {
    const dev_t mounted = DeviceOf(m_volumeFolder);
    return mounted == 0 || mounted != m_emptyDevice;
}

bool CTessDevice::EnsureEmptyVolume() {
    const dev_t shown = DeviceOf(m_volumeFolder);
    if (m_emptyDevice != 0 && shown == m_emptyDevice) return true;
    // A file system still mounted on top of the empty one shows no plain folder either.
    if (m_emptyDevice != 0 && shown != 0 && shown != DeviceOf(m_folder)) return true;
    const std::string options =
        "size=4k,nr_inodes=1,mode=0750,uid=0,gid=" + std::to_string(AdministratorsGroup());
    if (mount(kEmptyVolumeSource, m_volumeFolder.c_str(), "tmpfs",
              MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
        Log("cannot put the empty volume on " + m_volumeFolder + ": " + std::strerror(errno));
        m_emptyDevice = 0;
        return false;
    }
    m_emptyDevice = DeviceOf(m_volumeFolder);
    return m_emptyDevice != 0;
}
