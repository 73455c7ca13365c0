#include "platform/Prefix.h"

#include <cstdlib>
#include <mutex>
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
    std::error_code ec;
    fs::create_directory_symlink(target, DriveLinkPath(upper), ec);
    return ec ? WinErrorFromErrno(ec.value()) : 0;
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
