#include "platform/Prefix.h"

#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "platform/Text.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

fs::path ComputePrefix() {
    const char* env = std::getenv("KESTROVA_PREFIX");
    fs::path prefix = (env && *env) ? fs::path(env) : fs::path("/var/lib/kestrova");
    return prefix.lexically_normal();
}

void CreatePrefix(const fs::path& prefix) {
    std::error_code ec;
    fs::create_directories(prefix / "dosdevices", ec);
    fs::create_directories(prefix / "System32" / "DRIVERS", ec);
    fs::create_directories(prefix / "Device" / "tessdrv", ec);
    const fs::path c = prefix / "dosdevices" / "c:";
    if (!fs::is_symlink(fs::symlink_status(c, ec))) {
        const char* drive = std::getenv("KESTROVA_C_DRIVE");
        fs::create_directory_symlink((drive && *drive) ? fs::path(drive) : fs::path("/"), c, ec);
    }
}

}  // namespace

fs::path PrefixFolder() {
    static std::once_flag once;
    static fs::path prefix;
    std::call_once(once, [] {
        prefix = ComputePrefix();
        CreatePrefix(prefix);
    });
    return prefix;
}

fs::path DosDevicesFolder() { return PrefixFolder() / "dosdevices"; }
fs::path DeviceRootFolder() { return PrefixFolder() / "Device"; }
fs::path SystemFolderHost() { return PrefixFolder() / "System32"; }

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
