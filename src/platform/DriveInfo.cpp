#include "platform/DriveInfo.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"

namespace fs = std::filesystem;

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three more characters after the backslash, and all of them octal, or it
        // is copied as it stands: "a\040b" becomes "a b", while "a\09" stays unchanged.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Matches whole path components only, so "/mnt/a" lies below "/mnt" but "/mntx" does not; the root
// mount holds every path.
bool IsBelow(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    return path == mountPoint ||
           (path.size() > mountPoint.size() &&
            path.compare(0, mountPoint.size(), mountPoint) == 0 && path[mountPoint.size()] == '/');
}

// ntfs-3g mounts as "fuseblk" on a block device and as plain "fuse" on an image file; the
// other FUSE file systems the machine meets carry a subtype ("fuse.sshfs").
bool IsNtfs(const std::string& type) {
    return type == "ntfs" || type == "ntfs3" || type == "fuseblk" || type == "fuse";
}

uint32_t DriveTypeOfMount(const MountFacts& mount) {
    const std::string& t = mount.fileSystemType;
    // Only these exact kernel names count as remote; any type not named here or below, including
    // unknown FUSE subtypes, ends up as a fixed disk.
    static const char* const kRemote[] = {"nfs", "nfs4",       "cifs", "smb3", "smbfs",
                                          "9p",  "fuse.sshfs", "afs",  "ceph", "glusterfs"};
    for (const char* r : kRemote)
        if (t == r) return kDriveRemote;
    if (t == "iso9660" || t == "udf") return kDriveCdrom;
    if (t == "tmpfs" || t == "ramfs") return kDriveRamdisk;
    return kDriveFixed;
}

struct DriveRoot {
    std::string host;  // the target, or a device's volume/
    bool device = false;
};

std::optional<DriveRoot> RootOf(std::u16string_view root) {
    // Accepts only "X:", "X:\" and "X:/"; a longer root such as "C:\dir" yields nothing rather
    // than the drive of that folder.
    if (root.size() < 2 || root[1] != u':') return std::nullopt;
    if (root.size() > 3 || (root.size() == 3 && root[2] != u'\\' && root[2] != u'/'))
        return std::nullopt;
    const auto target = DriveTarget(root[0]);
    if (!target) return std::nullopt;
    // A device's own folder is not where its file system appears; that is mounted on volume/
    // inside it, so every later lookup uses that subfolder.
    if (IsDevicePath(*target)) return DriveRoot{(*target / "volume").string(), true};
    return DriveRoot{target->string(), false};
}

// A device's volume/ holds a file system only while one is mounted on it; otherwise the mount
// found is the driver's empty stand-in, or the prefix's own while no driver serves the device.
std::optional<MountFacts> MountOfRoot(const DriveRoot& root) {
    auto mount = FindMountOf(root.host);
    // Folder-backed letters take whatever mount holds their target; only device letters must pass
    // the stricter test below.
    if (!mount || !root.device) return mount;
    std::error_code ec;
    // Because FindMountOf returns the closest enclosing mount, a volume/ with nothing mounted on
    // it would otherwise report the mount of the prefix around it; requiring an exact mount-point
    // match, with the canonical path, rules that out.
    if (mount->mountPoint != fs::canonical(root.host, ec).string() ||
        mount->source == kEmptyVolumeSource)
        return std::nullopt;
    return mount;
}

}  // namespace

// Each mountinfo line reads "id parent major:minor root mountpoint options [optional...] - fstype
// source superoptions". The mount point is always field 4, but the optional fields vary in number,
// so the type and source are found after the "-" separator.
std::vector<MountFacts> ReadMountTable() {
    std::vector<MountFacts> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string f; fields >> f;) parts.push_back(f);
        size_t dash = 0;
        while (dash < parts.size() && parts[dash] != "-") ++dash;
        // Lines too short to hold a mount point, or with no type after the "-", are skipped
        // instead of failing the whole read.
        if (parts.size() < 5 || dash + 1 >= parts.size()) continue;
        MountFacts facts;
        facts.mountPoint = Unescape(parts[4]);
        facts.fileSystemType = parts[dash + 1];
        // A line with a type but no source yields an empty source.
        facts.source = dash + 2 < parts.size() ? Unescape(parts[dash + 2]) : std::string();
        mounts.push_back(std::move(facts));
    }
    return mounts;
}

std::optional<MountFacts> FindMountOf(const std::string& hostPath) {
    std::error_code ec;
    // Links are resolved first so the prefix test sees the real location; a missing path makes
    // canonical fail, and the result is empty.
    const fs::path real = fs::canonical(hostPath, ec);
    if (ec) return std::nullopt;
    const std::string path = real.string();
    std::optional<MountFacts> best;
    for (auto& facts : ReadMountTable()) {
        if (!IsBelow(path, facts.mountPoint)) continue;
        // Later lines are later mounts: an equal mount point stacked on top wins.
        if (!best || facts.mountPoint.size() >= best->mountPoint.size()) best = std::move(facts);
    }
    return best;
}

uint32_t GetDriveTypeOf(std::u16string_view root) {
    const auto drive = RootOf(root);
    if (!drive) return kDriveNoRootDir;
    std::error_code ec;
    // The driver's disks are fixed disks, formatted or not.
    if (drive->device) return fs::is_directory(drive->host, ec) ? kDriveFixed : kDriveNoRootDir;
    // A folder-backed letter whose target is missing gets no mount, which is reported as no root
    // directory.
    const auto mount = FindMountOf(drive->host);
    if (!mount) return kDriveNoRootDir;
    return DriveTypeOfMount(*mount);
}

bool GetVolumeFileSystemName(std::u16string_view root, std::u16string& name) {
    const auto drive = RootOf(root);
    if (!drive) return false;
    const auto mount = MountOfRoot(*drive);
    // For a device letter this also fails while nothing is mounted on volume/, even though
    // GetDriveTypeOf already calls the drive fixed.
    if (!mount) return false;
    name = IsNtfs(mount->fileSystemType) ? std::u16string(u"NTFS")
                                         : UpperText(TextFromUtf8(mount->fileSystemType));
    return true;
}

std::u16string ShellDriveTypeName(uint32_t driveType) {
    switch (driveType) {
        case kDriveRemovable:
            return u"可移动磁盘";
        case kDriveFixed:
            return u"本地磁盘";
        case kDriveRemote:
            return u"网络驱动器";
        case kDriveCdrom:
            return u"CD 驱动器";
        case kDriveRamdisk:
            return u"RAM 磁盘";
        // kDriveUnknown and kDriveNoRootDir fall here and get no name.
        default:
            return {};
    }
}

// Looks up the mount directly, without the device checks of MountOfRoot, so any host folder can be
// asked.
uint8_t PartitionTypeOfFolder(const std::string& hostFolder) {
    const auto mount = FindMountOf(hostFolder);
    if (!mount) return 0;
    return IsNtfs(mount->fileSystemType) ? kPartitionTypeNtfs : kPartitionTypeLinux;
}
