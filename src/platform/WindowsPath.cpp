/*
 * Translates paths between the Windows form the program uses and the host form, through the drive
 * map that DriveTarget reports. WindowsToHost resolves a drive letter to its root and appends the
 * normalised components. HostToWindows goes the other way by trying every letter and keeping the
 * deepest root that holds the path. ExpandEnvironmentText substitutes %NAME% from the host
 * environment and relies on HostToWindows for %appdata%. The module helpers read the executable's
 * location, convert it, and derive the program's folder by dropping a trailing DEBUG or RELEASE
 * component.
 */
#include "platform/WindowsPath.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/WinError.h"

// Declared so the whole environment can be scanned; getenv alone cannot match a name without
// regard to case.
extern char** environ;

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The root a drive's paths hang from: the link's target, or a device's volume/ folder.
std::optional<fs::path> DriveRoot(char16_t letter) {
    auto target = DriveTarget(letter);
    if (!target) return std::nullopt;
    if (IsDevicePath(*target)) return *target / "volume";
    return target;
}

std::string EnvValue(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one both give an empty string, so callers treat them alike.
    return v ? std::string(v) : std::string();
}

}  // namespace

uint32_t WindowsToHost(std::u16string_view path, std::string& hostPath) {
    if (path.size() >= kMaxPath) return kErrorFilenameExcedRange;
    if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\??\\")) path.remove_prefix(4);
    // A bare "X:" passes this test and maps to the drive's root.
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != u':') return kErrorPathNotFound;
    const auto root = DriveRoot(path[0]);
    if (!root) return kErrorPathNotFound;

    std::vector<std::u16string> parts;
    // Components start after the colon; runs of either separator give empty parts, which are
    // skipped like ".".
    size_t i = 2;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::u16string part(path.substr(i, end - i));
        i = end;
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            // A ".." at the root is dropped, not kept: "C:\a\..\..\b" pops "a", ignores the second
            // "..", and ends as root/b.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    fs::path host = *root;
    for (const auto& part : parts) host /= Utf8FromText(part);
    hostPath = host.string();
    return 0;
}

std::u16string HostToWindows(std::string_view hostPath) {
    // Normalisation is textual only: "." and ".." are folded without resolving links, so a root
    // reached through a link matches only by its spelled form.
    const fs::path path = fs::path(hostPath).lexically_normal();
    size_t bestLength = 0;
    std::u16string best;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const auto root = DriveRoot(letter);
        if (!root) continue;
        const fs::path rootNormal = root->lexically_normal();
        const fs::path relative = path.lexically_relative(rootNormal);
        // An empty result means the two paths share no base, and a leading ".." means the path
        // lies outside this root. A path equal to the root gives ".", which is kept and produces
        // the drive alone.
        if (relative.empty() || *relative.begin() == "..") continue;
        const size_t length = rootNormal.string().size();
        // The longest normalised root wins, and on equal lengths the earlier letter stays. With C:
        // at /home/u/c and D: at /home/u/c/d, the path /home/u/c/d/f gives D:\f.
        if (!best.empty() && length <= bestLength) continue;
        std::u16string windows;
        windows += letter;
        windows += u":";
        for (const auto& part : relative) {
            if (part == ".") continue;
            windows += u"\\";
            windows += TextFromUtf8(part.string());
        }
        // When only "." remained, the bare "X:" becomes "X:\" so that it names the root.
        if (windows.size() == 2) windows += u"\\";
        best = std::move(windows);
        bestLength = length;
    }
    return best;
}

std::u16string ExpandEnvironmentText(std::u16string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find(u'%', i);
        if (open == std::u16string_view::npos) {
            out += text.substr(i);
            break;
        }
        const size_t close = text.find(u'%', open + 1);
        // A single percent sign with no partner is copied through with the rest of the text.
        if (close == std::u16string_view::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        bool found = false;
        // If no drive holds the configuration folder, HostToWindows is empty, found stays false,
        // and %appdata% is left as written.
        if (EqualsNoCase(name, u"appdata")) {
            std::string config = EnvValue("XDG_CONFIG_HOME");
            // With HOME also unset, this becomes "/.config".
            if (config.empty()) config = EnvValue("HOME") + "/.config";
            const std::u16string windows = HostToWindows(config);
            if (!windows.empty()) {
                out += windows;
                found = true;
            }
        } else if (!name.empty()) {
            // The first entry whose name matches without case wins. Entries lacking '=' or with an
            // empty name are skipped. "%%" has an empty name and never matches.
            for (char** e = environ; e && *e; ++e) {
                const std::string_view entry(*e);
                const size_t eq = entry.find('=');
                if (eq == std::string_view::npos || eq == 0) continue;
                if (EqualsNoCase(TextFromUtf8(entry.substr(0, eq)), name)) {
                    out += TextFromUtf8(entry.substr(eq + 1));
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            i = close + 1;
        } else {
            // Windows leaves an unknown name with its first percent sign and goes on from the
            // second, which may open the next name.
            out += text.substr(open, close - open);
            // "a%NOPE%b" copies "a%NOPE", restarts at the second percent sign, finds no partner
            // for it and appends "%b", so the text comes back unchanged.
            i = close;
        }
    }
    return out;
}

std::u16string GetSystemFolder() {
    // Empty when no drive holds the system folder.
    return HostToWindows(SystemFolderHost().string());
}

std::u16string GetModuleFilePath() {
    std::string exe;
    char buffer[4096];
    // readlink does not terminate the buffer; only the n bytes it reports are used, and on failure
    // exe stays empty.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) exe.assign(buffer, static_cast<size_t>(n));
    const std::string override = EnvValue("KESTROVA_APP_FOLDER");
    // The override replaces only the folder; the executable's own file name is kept.
    if (!override.empty()) exe = (fs::path(override) / fs::path(exe).filename()).string();
    std::u16string windows = HostToWindows(exe);
    // The module path is read into a buffer of 260 characters, as the system reads it.
    if (windows.size() >= kMaxPath) windows.resize(kMaxPath - 1);
    return windows;
}

std::u16string AppFolderFromModulePath(std::u16string_view modulePath) {
    // A path without a backslash yields an empty folder.
    const size_t slash = modulePath.find_last_of(u'\\');
    std::u16string folder(slash == std::u16string_view::npos ? std::u16string_view()
                                                             : modulePath.substr(0, slash));
    const size_t last = folder.find_last_of(u'\\');
    const std::u16string_view component =
        std::u16string_view(folder).substr(last == std::u16string::npos ? 0 : last + 1);
    // "C:\app\Release\x.exe" gives folder "C:\app\Release", then "C:\app". The npos test keeps a
    // folder that is just "DEBUG" with no parent as it is.
    if ((EqualsNoCase(component, u"DEBUG") || EqualsNoCase(component, u"RELEASE")) &&
        last != std::u16string::npos) {
        folder.resize(last);
    }
    return folder;
}

std::u16string GetAppFolder() {
    return AppFolderFromModulePath(GetModuleFilePath());
}
