#include "platform/ShellOpen.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/DebugOutput.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WindowsPath.h"

namespace fs = std::filesystem;

namespace {

// "http:", "mailto:", "file:": a scheme of two or more characters, so "E:" stays a drive.
bool IsWebAddress(std::u16string_view target) {
    const size_t colon = target.find(u':');
    if (colon == std::u16string_view::npos || colon < 2) return false;
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!letter(target[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char16_t c = target[i];
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// A missing target is "file not found" when its folder exists, else "path not found", as the
// shell tells them apart; a name ending in a separator means a folder.
uint32_t HostTarget(std::u16string_view target, std::string& host) {
    if (WindowsToHost(target, host) != 0) return kShellErrorPathNotFound;
    std::error_code error;
    if (fs::exists(host, error)) return 0;
    const bool namesFolder = target.ends_with(u'\\') || target.ends_with(u'/');
    if (!namesFolder && fs::is_directory(fs::path(host).parent_path(), error))
        return kShellErrorFileNotFound;
    return kShellErrorPathNotFound;
}

struct DesktopUser {
    ChildUser ids;
    std::string name;
    std::string home;
};

std::optional<DesktopUser> FromPasswd(const passwd& entry) {
    DesktopUser user;
    user.ids.uid = entry.pw_uid;
    user.ids.gid = entry.pw_gid;
    user.name = entry.pw_name;
    user.home = entry.pw_dir;
    int count = 32;
    for (;;) {
        user.ids.groups.resize(static_cast<size_t>(count));
        const int room = count;
        if (getgrouplist(entry.pw_name, entry.pw_gid, user.ids.groups.data(), &count) >= 0) break;
        if (count <= room) return std::nullopt;
    }
    user.ids.groups.resize(static_cast<size_t>(count));
    return user;
}

// An account by name or by id: getpwnam_r or getpwuid_r with their arguments bound.
template <class Lookup>
std::optional<DesktopUser> FindUser(Lookup lookup) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (lookup(&entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return FromPasswd(entry);
}

std::optional<DesktopUser> UserNamed(const char* name) {
    return FindUser([name](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwnam_r(name, entry, buffer, size, found);
    });
}

std::optional<DesktopUser> UserWithId(uid_t uid) {
    return FindUser([uid](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwuid_r(uid, entry, buffer, size, found);
    });
}

enum class Launcher { Ourselves, DesktopUser, Unknown };

// Who started us: root running for a desktop user is told by sudo (SUDO_USER) or pkexec
// (PKEXEC_UID); without either, root launched us itself.
Launcher FindLauncher(DesktopUser& user) {
    if (geteuid() != 0) return Launcher::Ourselves;
    const char* sudoUser = std::getenv("SUDO_USER");
    if (sudoUser && *sudoUser && std::string_view(sudoUser) != "root") {
        auto found = UserNamed(sudoUser);
        if (!found) return Launcher::Unknown;
        user = std::move(*found);
        return Launcher::DesktopUser;
    }
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    if (pkexecUid && *pkexecUid) {
        const std::string_view text(pkexecUid);
        uid_t uid = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
        if (error != std::errc() || end != text.data() + text.size()) return Launcher::Unknown;
        if (uid == 0) return Launcher::Ourselves;
        // Without an account entry there are no groups or home to run with: never guess.
        auto found = UserWithId(uid);
        if (!found) return Launcher::Unknown;
        user = std::move(*found);
        return Launcher::DesktopUser;
    }
    return Launcher::Ourselves;
}

// The desktop session of the user: what sudo or pkexec kept of the display, and the session
// bus that lives in the user's runtime folder.
std::vector<std::string> SessionEnvironment(const DesktopUser& user) {
    const std::string runtime = "/run/user/" + std::to_string(user.ids.uid);
    std::vector<std::string> environment = {
        "HOME=" + user.home,
        "USER=" + user.name,
        "LOGNAME=" + user.name,
        "XDG_RUNTIME_DIR=" + runtime,
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus",
    };
    const char* path = std::getenv("PATH");
    environment.push_back(std::string("PATH=") + (path && *path ? path : "/usr/bin:/bin"));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(name + ("=" + std::string(value)));
    }
    return environment;
}

void Report(std::u16string_view text) {
    OutputDebugText(std::u16string(text) + u"\n");
}

}  // namespace

uint32_t ShellOpen(std::u16string_view target) {
    std::string argument;
    if (IsWebAddress(target)) {
        argument = Utf8FromText(target);
    } else if (const uint32_t error = HostTarget(target, argument); error != 0) {
        return error;
    }
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty()) {
        Report(u"ShellOpen: xdg-open is not installed");
        return kShellErrorNoAssociation;
    }

    ChildOptions options;
    options.newSession = true;
    DesktopUser user;
    switch (FindLauncher(user)) {
        case Launcher::Unknown:
            Report(u"ShellOpen: the user who launched the program is not known here");
            return kShellErrorAccessDenied;
        case Launcher::DesktopUser:
            options.user = user.ids;
            options.workingFolder = user.home;
            options.ownEnvironment = true;
            options.environment = SessionEnvironment(user);
            break;
        case Launcher::Ourselves:
            if (const char* home = std::getenv("HOME")) options.workingFolder = home;
            break;
    }
    CUniqueFd nothing(open("/dev/null", O_RDONLY | O_CLOEXEC));
    options.stdinFd = nothing.Get();
    const pid_t pid = SpawnProgram({opener, argument}, options);
    const int spawnError = errno;
    nothing.Reset();
    if (pid < 0) {
        Report(FormatText(u"ShellOpen: xdg-open did not start (errno %d)", spawnError));
        return spawnError == EACCES || spawnError == EPERM ? kShellErrorAccessDenied
                                                           : kShellErrorNoAssociation;
    }
    // Reaped on a thread of its own, so that the caller never waits for the opened program.
    std::thread([pid, shown = std::u16string(target)] {
        const auto status = WaitProgram(pid);
        if (status && *status != 0)
            Report(FormatText(u"ShellOpen: xdg-open \"%s\" ended with %d", shown.c_str(), *status));
    }).detach();
    return kShellOpenStarted;
}

void UseDesktopSessionBus() {
    const char* current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (current && *current) return;
    DesktopUser user;
    if (FindLauncher(user) != Launcher::DesktopUser) return;
    const std::string bus = "/run/user/" + std::to_string(user.ids.uid) + "/bus";
    std::error_code error;
    if (!fs::exists(bus, error)) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 0);
}

std::string DesktopPersonHome() {
    DesktopUser user;
    switch (FindLauncher(user)) {
        case Launcher::DesktopUser:
            return user.home;
        case Launcher::Unknown:
            return {};
        case Launcher::Ourselves:
            break;
    }
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    auto self = UserWithId(geteuid());
    return self ? self->home : std::string();
}
