#include "platform/PersonFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/DesktopPerson.h"
#include "platform/WindowsPath.h"

namespace fs = std::filesystem;

namespace {

// The base-directory rules ignore a relative path: it would name a folder wherever the program
// happened to start.
fs::path BaseFolder(const char* variable, const char* defaultBelowHome) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return fs::path(value).lexically_normal();
    return PersonHomeFolder() / defaultBelowHome;
}

}  // namespace

fs::path PersonHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home).lexically_normal();
    const auto account = AccountWithId(geteuid());
    return account && !account->home.empty() ? fs::path(account->home) : fs::path("/");
}

fs::path PersonConfigFolder() {
    return BaseFolder("XDG_CONFIG_HOME", ".config");
}

fs::path PersonStateFolder() {
    return BaseFolder("XDG_STATE_HOME", ".local/state") / "kestrova";
}

fs::path PersonCacheFolder() {
    return BaseFolder("XDG_CACHE_HOME", ".cache") / "kestrova";
}

bool CreatePersonFolder(const fs::path& folder) {
    fs::path made;
    for (const auto& part : folder.lexically_normal()) {
        made /= part;
        // mkdir's mode is cut by the umask, which never adds permissions to 0700.
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string GetLogFolder() {
    return HostToWindows((PersonStateFolder() / "log").string());
}

std::u16string GetHomeFolder() {
    return HostToWindows(PersonHomeFolder().string());
}

std::u16string GetDownloadFolder() {
    const fs::path cache = PersonCacheFolder();
    (void)CreatePersonFolder(cache);  // the download then fails and says so
    return HostToWindows(cache.string());
}
