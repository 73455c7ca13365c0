// kestrova-setup: the installer's steps that speak to the driver and the service manager.
//
//   close-boxes            closes every open box without force; when one is in use, none is
//                          closed (exit 3, its letter named)
//   restart-driver         restarts a running driver service to load a new driver file, but only
//                          when no box is open (exit 4 then, nothing changed)
//   remove-driver-service  stops the driver service and removes it
//   remove-run-value       deletes the autostart value (and with it its autostart entry)
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceControl.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

namespace {

constexpr std::u16string_view kServiceName = u"tessdrv";
constexpr std::u16string_view kRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::u16string_view kRunValue = u"QelKestrova";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;
constexpr int kExitBoxInUse = 3;
constexpr int kExitNotRestarted = 4;

void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
}

std::string LetterName(char16_t letter) {
    return std::string(1, static_cast<char>(letter)) + ":";
}

// A letter bound to a driver device whose driver shows an attached container.
bool ShowsOpenBox(CVolumeHandle& volume) {
    std::array<uint8_t, kQueryReplySize> reply{};
    uint32_t returned = 0;
    return volume.Control(IOCTL_VDISK_QUERY_FILE, nullptr, 0, reply.data(),
                          static_cast<uint32_t>(reply.size()), &returned) == 0 &&
           returned > kQueryNothingAttached;
}

struct OpenBox {
    char16_t letter;
    std::unique_ptr<CVolumeHandle> volume;
};

std::vector<OpenBox> FindOpenBoxes() {
    std::vector<OpenBox> boxes;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const auto target = DriveTarget(letter);
        if (!target || !IsDevicePath(*target)) continue;
        auto volume = std::make_unique<CVolumeHandle>();
        if (volume->Open(letter, VolumeAccess::ReadWrite) != 0) continue;
        if (ShowsOpenBox(*volume)) boxes.push_back({letter, std::move(volume)});
    }
    return boxes;
}

// Every box is locked before any is closed: a lock is refused while a file is in use, so a box
// in use leaves all boxes open instead of half of them.
int CloseBoxes() {
    auto boxes = FindOpenBoxes();
    std::vector<char16_t> inUse;
    for (auto& box : boxes) {
        if (box.volume->Control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0) != 0) {
            inUse.push_back(box.letter);
        }
    }
    if (!inUse.empty()) {
        // Closing the connections drops the locks that were taken.
        for (const char16_t letter : inUse) Say("box in use on " + LetterName(letter));
        return kExitBoxInUse;
    }
    int result = kExitOk;
    for (auto& box : boxes) {
        CVolumeHandle& volume = *box.volume;
        if (volume.Control(IOCTL_VDISK_CLOSE_FILE, nullptr, 0, nullptr, 0) != 0 ||
            volume.Control(FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0) != 0 ||
            volume.Control(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0) != 0) {
            Say("cannot close the box on " + LetterName(box.letter));
            result = kExitFailed;
            continue;
        }
        volume.Close();
        // The box is closed; a letter left behind names nothing and the next start reuses it.
        (void)RemoveDrive(box.letter);
        Say("closed the box on " + LetterName(box.letter));
    }
    return result;
}

// The driver service with all access, or nothing when it does not exist (1060) or on failure.
struct ServiceHandles {
    CServiceHandle manager;
    CServiceHandle service;
    uint32_t error = 0;
};

void OpenDriverService(ServiceHandles& handles) {
    handles.error = OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, handles.manager.Receive());
    if (handles.error == 0) {
        handles.error = OpenService(handles.manager.Get(), kServiceName, SERVICE_ALL_ACCESS,
                                    handles.service.Receive());
    }
}

int Failed(const std::string& what, uint32_t error) {
    Say(what + ": error " + std::to_string(error));
    return kExitFailed;
}

int RestartDriver() {
    ServiceHandles handles;
    OpenDriverService(handles);
    if (handles.error == kErrorServiceDoesNotExist) return kExitOk;  // the manager creates it
    if (handles.error != 0) return Failed("cannot open the driver service", handles.error);
    bool running = false;
    if (const uint32_t e = QueryServiceRunning(handles.service.Get(), running)) {
        return Failed("cannot ask the driver service", e);
    }
    if (!running) return kExitOk;  // its next start loads the new file
    if (!FindOpenBoxes().empty()) {
        Say("a box is open: the driver keeps running and loads the new file at its next start");
        return kExitNotRestarted;
    }
    if (const uint32_t e = StopService(handles.service.Get()))
        return Failed("cannot stop the driver", e);
    if (const uint32_t e = StartService(handles.service.Get())) {
        return Failed("cannot start the driver", e);
    }
    Say("restarted the driver");
    return kExitOk;
}

int RemoveDriverService() {
    ServiceHandles handles;
    OpenDriverService(handles);
    if (handles.error == kErrorServiceDoesNotExist) return kExitOk;
    if (handles.error != 0) return Failed("cannot open the driver service", handles.error);
    const uint32_t stopped = StopService(handles.service.Get());
    if (stopped != 0 && stopped != kErrorServiceNotActive) {
        return Failed("cannot stop the driver", stopped);
    }
    if (const uint32_t e = DeleteService(handles.service.Get())) {
        return Failed("cannot remove the driver service", e);
    }
    Say("removed the driver service");
    return kExitOk;
}

int RemoveRunValue() {
    CRegKeyHandle key;
    uint32_t e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, key.Receive());
    if (e == kErrorFileNotFound) return kExitOk;
    if (e != 0) return Failed("cannot open the autostart key", e);
    e = RegDeleteValue(key.Get(), kRunValue);
    if (e != 0 && e != kErrorFileNotFound) return Failed("cannot delete the autostart value", e);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view step = argc == 2 ? argv[1] : "";
    if (step == "close-boxes") return CloseBoxes();
    if (step == "restart-driver") return RestartDriver();
    if (step == "remove-driver-service") return RemoveDriverService();
    if (step == "remove-run-value") return RemoveRunValue();
    std::fprintf(stderr,
                 "usage: kestrova-setup close-boxes|restart-driver|"
                 "remove-driver-service|remove-run-value\n");
    return kExitFailed;
}
