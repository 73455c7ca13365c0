// The virtual-disk driver stand-in: a daemon serving \Device\tessdrv\tessdrv0 to tessdrv25.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MediaFolder.h"
#include "TessDevice.h"
#include "platform/DebugOutput.h"
#include "platform/DeviceControl.h"
#include "platform/DriveInfo.h"
#include "platform/Prefix.h"
#include "platform/ServiceManager.h"
#include "platform/UniqueFd.h"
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
            m_devices.push_back(std::make_unique<CTessDevice>(n, *this));
            if (!m_devices.back()->Start()) return false;
        }
        return true;
    }
    void Stop() {
        for (auto& device : m_devices) device->Stop();
        m_devices.clear();
    }
    bool IsAttachedElsewhere(const CTessDevice& asker, dev_t device, ino_t inode) override {
        return std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) {
            return d.get() != &asker && d->IsAttachedTo(device, inode);
        });
    }

private:
    std::vector<std::unique_ptr<CTessDevice>> m_devices;
};

// The drive letters naming this daemon's devices: none may outlive the daemon that answers them.
void RemoveDeviceLetters() {
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const auto target = DriveTarget(letter);
        // Best effort: a letter that stays names a device nobody answers for.
        if (target && IsDevicePath(*target)) (void)RemoveDrive(letter);
    }
}

// An earlier run that was killed leaves its FUSE and ntfs-3g mounts (dead endpoints), the empty
// volumes under them, their persons' mounts and the letters bound to its devices behind. Only
// what the daemon itself mounts is unmounted: exactly at a device's raw/ or volume/, and the
// persons' mounts it recorded; a mount that merely names a device as its source is someone else's.
void CleanUpEarlierRun() {
    std::vector<std::string> devices;
    for (unsigned n = 0; n < kDeviceCount; ++n) devices.push_back(DeviceFolderHost(n));
    for (const std::string& point : RemoveStaleMediaMounts(devices))
        Log("removed what an earlier run left: " + point);
    for (const std::string& device : devices) {
        // volume/ before the raw/ it reads from
        for (const std::string& point : {device + "/volume", device + "/raw"}) {
            if (UnmountExactly(point)) Log("unmounted what an earlier run left: " + point);
        }
    }
    RemoveDeviceLetters();
}

bool HoldLock(const std::string& path, CUniqueFd& lock) {
    lock.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.IsOpen() || flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        Log("cannot take the lock " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main() {
    // Control sockets and everything else the daemon creates start out root's alone.
    umask(077);
    // One heap for every thread: the disk's workers come and go with each open box, and memory
    // freed in a thread's own arena would stay resident after the box is closed.
    mallopt(M_ARENA_MAX, 1);
    signal(SIGPIPE, SIG_IGN);
    // The daemon outlives the manager that started it and its terminal.
    signal(SIGHUP, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // inherited by every thread

    // One daemon per prefix, whoever started it; both locks are held for the daemon's life. The
    // prefix and its folders are made on first use.
    CUniqueFd daemonLock, serviceLock;
    if (!HoldLock((DeviceRootFolder() / "tessdrv" / ".daemon.lock").string(), daemonLock)) return 1;
    if (const char* serviceLockPath = std::getenv("KESTROVA_SERVICE_LOCK");
        serviceLockPath && *serviceLockPath && !HoldLock(serviceLockPath, serviceLock))
        return 1;

    CleanUpEarlierRun();
    CDaemon daemon;
    if (!daemon.Start()) {
        daemon.Stop();
        return 1;
    }
    NotifyServiceManager("READY=1");  // false when started by hand: nobody listens

    int signal = 0;
    sigwait(&stopSignals, &signal);
    Log("stopping");
    daemon.Stop();
    RemoveDeviceLetters();
    return 0;
}
