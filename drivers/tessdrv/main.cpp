// The virtual-disk driver stand-in: a daemon serving \Device\tessdrv\tessdrv0 to tessdrv25.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TessDevice.h"
#include "platform/DebugOutput.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"
#include "platform/VdiskInterface.h"

namespace fs = std::filesystem;

namespace {

void Log(const std::string& text) {
    OutputDebugNarrow("tessdrv: " + text + "\n");
}

class CDaemon : public CDeviceSet {
public:
    bool Start() {
        for (unsigned n = 0; n < kDeviceCount; ++n) {
            devices_.push_back(std::make_unique<CTessDevice>(n, *this));
            if (!devices_.back()->Start()) return false;
        }
        return true;
    }
    void Stop() {
        for (auto& device : devices_) device->Stop();
        devices_.clear();
    }
    bool IsAttachedElsewhere(const CTessDevice& asker, dev_t device, ino_t inode) override {
        return std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
            return d.get() != &asker && d->IsAttachedTo(device, inode);
        });
    }

private:
    std::vector<std::unique_ptr<CTessDevice>> devices_;
};

// Mount points in /proc/self/mountinfo escape blanks and backslashes as octal.
std::string UnescapeMountPath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An earlier run that was killed leaves its FUSE and ntfs-3g mounts (dead endpoints), the empty
// volumes under them and the letters bound to its devices behind.
void CleanUpEarlierRun() {
    const std::string devices = (DeviceRootFolder() / "tessdrv").string() + "/";
    std::vector<std::string> mounts;
    std::ifstream mountInfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountInfo, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 5; ++i) {
            const size_t end = line.find(' ', start);
            fields.push_back(line.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (fields.size() < 5) continue;
        const std::string point = UnescapeMountPath(fields[4]);
        if (point.compare(0, devices.size(), devices) == 0) mounts.push_back(point);
    }
    std::sort(mounts.rbegin(), mounts.rend());  // volume/ before the raw/ it reads from
    for (const auto& point : mounts) {
        Log("unmounting what an earlier run left: " + point);
        umount2(point.c_str(), MNT_DETACH);
    }
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const auto target = DriveTarget(letter);
        if (target && IsDevicePath(*target)) RemoveDrive(letter);
    }
}

bool HoldLock(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Log("cannot take the lock " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;  // the descriptor stays open for the daemon's life
}

void NotifyReady() {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (!socketPath || !*socketPath) return;
    const auto address = MakeUnixSocketAddress(socketPath);
    if (!address) return;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const char message[] = "READY=1";
    sendto(fd, message, sizeof message - 1, MSG_NOSIGNAL, address->Get(), address->length);
    close(fd);
}

}  // namespace

int main() {
    // Control sockets and everything else the daemon creates start out root's alone.
    umask(077);
    signal(SIGPIPE, SIG_IGN);
    // The daemon outlives the manager that started it and its terminal.
    signal(SIGHUP, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // inherited by every thread

    // One daemon per prefix, whoever started it. The prefix and its folders are made on first use.
    if (!HoldLock((DeviceRootFolder() / "tessdrv" / ".daemon.lock").string())) return 1;
    if (const char* serviceLock = std::getenv("KESTROVA_SERVICE_LOCK");
        serviceLock && *serviceLock && !HoldLock(serviceLock))
        return 1;

    CleanUpEarlierRun();
    CDaemon daemon;
    if (!daemon.Start()) {
        daemon.Stop();
        return 1;
    }
    NotifyReady();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    Log("stopping");
    daemon.Stop();
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const auto target = DriveTarget(letter);
        if (target && IsDevicePath(*target)) RemoveDrive(letter);
    }
    return 0;
}
