#include "platform/ShellOpen.h"

#include <fcntl.h>
#include <grp.h>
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
#include "platform/DesktopPerson.h"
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

// The account with this uid, with its groups: what a program started as that user runs with.
std::optional<DesktopUser> UserWithId(uid_t uid) {
    const auto account = AccountWithId(uid);
    if (!account) return std::nullopt;
    DesktopUser user;
    user.ids.uid = account->uid;
    user.ids.gid = account->gid;
    user.name = account->name;
    user.home = account->home;
    int count = 32;
    for (;;) {
        user.ids.groups.resize(static_cast<size_t>(count));
        const int room = count;
        if (getgrouplist(user.name.c_str(), user.ids.gid, user.ids.groups.data(), &count) >= 0)
            break;
        if (count <= room) return std::nullopt;
    }
    user.ids.groups.resize(static_cast<size_t>(count));
    return user;
}

enum class Launcher { Ourselves, DesktopUser, Unknown };

// Who started us: root running for a desktop person (pkexec, sudo), or root itself.
Launcher FindLauncher(DesktopUser& user) {
    if (geteuid() != 0) return Launcher::Ourselves;
    const auto person = FindDesktopPerson();
    if (!person) return Launcher::Unknown;
    if (person->uid == 0) return Launcher::Ourselves;
    // Without an account entry there are no groups or home to run with: never guess.
    auto found = UserWithId(person->uid);
    if (!found) return Launcher::Unknown;
    user = std::move(*found);
    return Launcher::DesktopUser;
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

// How long the opener is watched for a failure it reports at once.
constexpr int kOpenerVerdictMs = 500;

// Whether the user the opener runs as may read (and enter, for a folder) the path: root found it,
// but the person's file manager would only show an error of its own.
bool PersonReaches(const std::string& path, const ChildOptions& asPerson) {
    const std::string test = "/usr/bin/test";
    std::error_code error;
    if (!fs::exists(test, error)) return true;  // cannot tell: the opener will say
    ChildOptions options = asPerson;
    options.environment = {"PATH=/usr/bin:/bin"};
    const std::vector<std::string> argv =
        fs::is_directory(path, error) ? std::vector<std::string>{test, "-r", path, "-a", "-x", path}
                                      : std::vector<std::string>{test, "-r", path};
    const pid_t pid = SpawnProgram(argv, options);
    if (pid < 0) return true;
    const auto status = WaitProgram(pid);
    return status && *status == 0;
}

uint32_t StartOpener(const std::string& argument, std::u16string_view target);

}  // namespace

uint32_t ShellOpen(std::u16string_view target) {
    std::string argument;
    if (IsWebAddress(target)) {
        argument = Utf8FromText(target);
    } else if (const uint32_t error = HostTarget(target, argument); error != 0) {
        return error;
    }
    return StartOpener(argument, target);
}

uint32_t ShellOpenHostFolder(const std::string& hostFolder) {
    std::error_code error;
    if (!fs::is_directory(hostFolder, error)) return kShellErrorPathNotFound;
    return StartOpener(hostFolder, TextFromUtf8(hostFolder));
}

namespace {

uint32_t StartOpener(const std::string& argument, std::u16string_view target) {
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
    if (options.user && argument.starts_with('/') && !PersonReaches(argument, options)) {
        Report(u"ShellOpen: the user cannot reach " + std::u16string(target));
        return kShellErrorAccessDenied;
    }
    const pid_t pid = SpawnProgram({opener, argument}, options);
    const int spawnError = errno;
    nothing.Reset();
    if (pid < 0) {
        Report(FormatText(u"ShellOpen: xdg-open did not start (errno %d)", spawnError));
        return spawnError == EACCES || spawnError == EPERM ? kShellErrorAccessDenied
                                                           : kShellErrorNoAssociation;
    }
    // The opener gives up at once when nothing handles the scheme or type (exit 3, no method;
    // 4, the handler failed) or the target is gone (2). Otherwise it runs on, possibly for as
    // long as the opened program: then it has started.
    if (const auto early = WaitProgram(pid, kOpenerVerdictMs)) {
        if (*early == 0) return kShellOpenStarted;
        Report(FormatText(u"ShellOpen: xdg-open \"%s\" ended with %d",
                          std::u16string(target).c_str(), *early));
        return *early == 2 ? kShellErrorFileNotFound : kShellErrorNoAssociation;
    }
    // Reaped on a thread of its own, so that the caller never waits for the opened program.
    std::thread([pid, shown = std::u16string(target)] {
        const auto status = WaitProgram(pid);
        if (status && *status != 0)
            Report(FormatText(u"ShellOpen: xdg-open \"%s\" ended with %d", shown.c_str(), *status));
    }).detach();
    return kShellOpenStarted;
}

}  // namespace

void KeepRootOffSessionBuses() {
    if (geteuid() != 0) return;
    const char* current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const auto person = FindDesktopPerson();
    if (current && *current && person && person->uid == 0) return;
    // An address that is there and refuses: nothing is launched and nobody else's bus is tried.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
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
