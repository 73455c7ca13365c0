#include "platform/Prefix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "platform/AccessToken.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

fs::path ComputePrefix() {
    const char* env = std::getenv("KESTROVA_PREFIX");
    fs::path prefix = (env && *env) ? fs::path(env) : fs::path("/var/lib/kestrova");
    return prefix.lexically_normal();
}

struct PrefixFolderEntry {
    const char* name;
    FolderAccess access;
};

// Parents before children. Only root writes in any of them.
constexpr PrefixFolderEntry kPrefixFolders[] = {
    {"dosdevices", FolderAccess::RootOnly},  // others cannot tell which letters are open
    {"System32", FolderAccess::Everyone},
    {"System32/DRIVERS", FolderAccess::Everyone},
    {"Device", FolderAccess::Administrators},  // the way to an open box's volume
    {"Device/tessdrv", FolderAccess::Administrators},
    // Root's alone: their lock files are flock()ed by every writer and tell a running service,
    // so a user who could open one could stall the registry or fake a running driver.
    {"registry", FolderAccess::RootOnly},
    {"services", FolderAccess::RootOnly},
    {"locks", FolderAccess::Everyone},  // a start without root must reach the mutex
};

// Whoever comes first, the daemon (umask 077) or the manager, the folders get the same modes.
void CreatePrefix(const fs::path& prefix) {
    std::error_code ec;
    fs::create_directories(prefix.parent_path(), ec);  // the host's folders, as they come
    CreatePrefixFolder(prefix, FolderAccess::Everyone);
    for (const auto& entry : kPrefixFolders) CreatePrefixFolder(prefix / entry.name, entry.access);
    const fs::path c = prefix / "dosdevices" / "c:";
    if (!fs::is_symlink(fs::symlink_status(c, ec))) {
        const char* drive = std::getenv("KESTROVA_C_DRIVE");
        fs::create_directory_symlink((drive && *drive) ? fs::path(drive) : fs::path("/"), c, ec);
    }
}

}  // namespace

bool CreatePrefixFolder(const fs::path& folder, FolderAccess access) {
    const mode_t mode = access == FolderAccess::Everyone         ? 0755
                        : access == FolderAccess::Administrators ? 0750
                                                                 : 0700;
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
    const CUniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) return false;
    // The umask cut mkdir's mode, and an earlier version may have made the folder otherwise.
    // Without root both calls fail on what others own: that stays as its owner made it.
    if (geteuid() == 0) {
        const gid_t group =
            access == FolderAccess::Administrators ? AdministratorsGroupId().value_or(0) : 0;
        [[maybe_unused]] const int owned = fchown(fd.Get(), 0, group);
    }
    [[maybe_unused]] const int changed = fchmod(fd.Get(), mode);
    return true;
}

fs::path PrefixFolder() {
    static std::once_flag once;
    static fs::path prefix;
    std::call_once(once, [] {
        prefix = ComputePrefix();
        CreatePrefix(prefix);
    });
    return prefix;
}

fs::path DosDevicesFolder() {
    return PrefixFolder() / "dosdevices";
}
fs::path DeviceRootFolder() {
    return PrefixFolder() / "Device";
}
fs::path SystemFolderHost() {
    return PrefixFolder() / "System32";
}

fs::path DriveLinkPath(char16_t letter) {
    const char lower = static_cast<char>(UpperChar(letter) - u'A' + 'a');
    return DosDevicesFolder() / (std::string(1, lower) + ":");
}

std::optional<fs::path> DriveTarget(char16_t letter) {
    const char16_t upper = UpperChar(letter);
    if (upper < u'A' || upper > u'Z') return std::nullopt;
    std::error_code ec;
    fs::path target = fs::read_symlink(DriveLinkPath(upper), ec);
    if (ec) return std::nullopt;
    if (target.is_relative()) target = DosDevicesFolder() / target;
    return target.lexically_normal();
}

uint32_t DefineDrive(char16_t letter, const fs::path& target) {
    const char16_t upper = UpperChar(letter);
    if (upper < u'A' || upper > u'Z') return kErrorInvalidParameter;
    const fs::path link = DriveLinkPath(upper);
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    if (ec != std::errc::file_exists) return ec ? WinErrorFromErrno(ec.value()) : 0;
    // A new definition covers an older one, such as a link a crash left behind; the rename
    // swaps them in one step, so the letter is never undefined in between.
    const fs::path fresh = link.string() + "." + std::to_string(std::random_device()()) + ".new";
    fs::create_directory_symlink(target, fresh, ec);
    if (ec) return WinErrorFromErrno(ec.value());
    fs::rename(fresh, link, ec);
    if (!ec) return 0;
    const uint32_t error = WinErrorFromErrno(ec.value());
    fs::remove(fresh, ec);
    return error;
}

uint32_t RemoveDrive(char16_t letter) {
    const char16_t upper = UpperChar(letter);
    if (upper < u'A' || upper > u'Z') return kErrorInvalidParameter;
    const fs::path link = DriveLinkPath(upper);
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(link, ec))) return kErrorFileNotFound;
    fs::remove(link, ec);  // removes the link itself, never its target
    return ec ? WinErrorFromErrno(ec.value()) : 0;
}

bool IsDevicePath(const fs::path& hostPath) {
    const fs::path root = DeviceRootFolder();
    const fs::path normal = hostPath.lexically_normal();
    auto r = root.begin();
    auto p = normal.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) return true;  // trailing separator
        if (p == normal.end() || *p != *r) return false;
    }
    return p != normal.end();
}
