/*
 * Finds the processes holding something below the given mount points by reading /proc: each
 * numeric entry is checked through its cwd and root links, then each of its fd links, and every
 * holder found is added as its comm name and pid.
 */
#include "VolumeHolders.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

bool IsBelow(const std::filesystem::path& link, const std::vector<std::string>& mountPoints) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(link, error).string();
    if (error) return false;
    for (const std::string& point : mountPoints) {
        // A target counts only when the point is followed by the end, a slash or a space, so
        // /mnt/a matches /mnt/a/x but not /mnt/ab; the space also lets a deleted file's link, read
        // as its path and " (deleted)", count.
        if (target.starts_with(point) &&
            (target.size() == point.size() || target[point.size()] == '/' ||
             target[point.size()] == ' '))
            return true;
    }
    return false;
}

bool Holds(const std::filesystem::path& process, const std::vector<std::string>& mountPoints) {
    if (IsBelow(process / "cwd", mountPoints) || IsBelow(process / "root", mountPoints))
        return true;
    std::error_code error;
    // An fd folder that cannot be listed yields no entries, so that process holds nothing.
    for (const auto& fd : std::filesystem::directory_iterator(process / "fd", error)) {
        if (IsBelow(fd.path(), mountPoints)) return true;
    }
    return false;
}

}  // namespace

std::string VolumeHolders(const std::vector<std::string>& mountPoints) {
    std::string holders;
    std::error_code error;
    // Processes come and go while the table is read: whatever vanished holds nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        if (!Holds(entry.path(), mountPoints)) continue;
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        holders += (holders.empty() ? "" : ", ") + name + " (" + pid + ")";
    }
    return holders;
}
