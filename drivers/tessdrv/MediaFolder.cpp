#include "MediaFolder.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/DriveInfo.h"

namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr const char* kShownRecord = "shown";
constexpr int kMaxSuffix = 99;
constexpr mode_t kReadAndSearch = 05;  // r-x, in the place of "others"
// Marks a person's folder that ShowInMedia made, so that hiding the person's last box takes it
// away again; one made by anyone else (udisks) stays. Only root may set or change it.
constexpr char kMadeHereMark[] = "trusted.kestrova.made";

// Devices show and hide boxes from threads of their own: a person's folder is not taken away
// between another box's check of it and its mount point's creation.
std::mutex& PersonFolderLock() {
    static std::mutex lock;
    return lock;
}

// The length of the valid UTF-8 character at the start of `text`, 0 when there is none.
size_t CharLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    uint32_t first = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    }
    first = static_cast<unsigned char>(text[1]);
    // Over-long forms, surrogates and code points above U+10FFFF.
    if ((lead == 0xE0 && first < 0xA0) || (lead == 0xED && first >= 0xA0) ||
        (lead == 0xF0 && first < 0x90) || (lead == 0xF4 && first >= 0x90))
        return 0;
    return length;
}

bool IsControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
    // C1 controls, U+0080 to U+009F.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// A name that is already one safe folder name, as a person's account name must be.
bool IsSafeComponent(const std::string& name) {
    return !name.empty() && SafeFolderName(name) == name;
}

bool OwnedByRootAndClosed(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether the folder's access ACL gives the user read and search (entries: 16-bit tag, 16-bit
// permissions, 32-bit id, after a 32-bit version).
bool AclLetsUserRead(const std::string& folder, uid_t uid) {
    std::array<uint8_t, 4096> acl{};
    const ssize_t size =
        getxattr(folder.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    if (size < 4) return false;
    constexpr uint16_t kAclUser = 0x02, kAclMask = 0x10;
    bool user = false, mask = true;
    for (size_t at = 4; at + 8 <= static_cast<size_t>(size); at += 8) {
        uint16_t tag = 0, permissions = 0;
        uint32_t id = 0;
        std::memcpy(&tag, acl.data() + at, 2);
        std::memcpy(&permissions, acl.data() + at + 2, 2);
        std::memcpy(&id, acl.data() + at + 4, 4);
        const bool reads = (permissions & kReadAndSearch) == kReadAndSearch;
        if (tag == kAclUser && id == uid) user = reads;
        if (tag == kAclMask) mask = reads;
    }
    return user && mask;
}

bool PersonMayRead(const std::string& folder, const struct stat& st, const MediaOwner& owner) {
    if ((st.st_mode & kReadAndSearch) == kReadAndSearch) return true;
    if (st.st_gid == owner.gid && ((st.st_mode >> 3) & kReadAndSearch) == kReadAndSearch)
        return true;
    return AclLetsUserRead(folder, owner.uid);
}

// The media root exists and is root's; made (0755) when missing.
bool CheckMediaRoot(const std::string& root, std::string& why) {
    struct stat st {};
    if (lstat(root.c_str(), &st) != 0 && errno == ENOENT) {
        if (mkdir(root.c_str(), 0755) != 0 || chmod(root.c_str(), 0755) != 0) {
            why = "cannot make " + root + ": " + std::strerror(errno);
            return false;
        }
        if (lstat(root.c_str(), &st) != 0) return false;
    }
    if (!OwnedByRootAndClosed(st)) {
        why = root + " is not a folder of root's alone";
        return false;
    }
    return true;
}

bool CheckPersonFolder(const std::string& folder, const MediaOwner& owner, std::string& why) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = folder + ": " + std::strerror(errno);
            return false;
        }
        // As udisks makes it, with the person's group in the place of an ACL entry.
        if (mkdir(folder.c_str(), 0750) != 0 || chown(folder.c_str(), 0, owner.gid) != 0 ||
            chmod(folder.c_str(), 0750) != 0) {
            why = "cannot make " + folder + ": " + std::strerror(errno);
            return false;
        }
        // Without the mark (a file system without such attributes) the folder merely stays.
        (void)setxattr(folder.c_str(), kMadeHereMark, "1", 1, 0);
        return true;
    }
    if (!OwnedByRootAndClosed(st)) {
        why = folder + " is not a folder of root's alone";
        return false;
    }
    if (!PersonMayRead(folder, st, owner)) {
        why = folder + " is not readable by " + owner.person;
        return false;
    }
    return true;
}

}  // namespace

std::string MediaRootFolder() {
    const char* root = std::getenv("KESTROVA_MEDIA_ROOT");
    return root && *root ? std::string(root) : std::string("/media");
}

std::string SafeFolderName(std::string_view boxName, std::string_view suffix) {
    const size_t room = kMaxNameBytes - std::min(suffix.size(), kMaxNameBytes - 1);
    std::string name;
    while (!boxName.empty()) {
        const size_t length = CharLength(boxName);
        const std::string_view character = boxName.substr(0, std::max<size_t>(length, 1));
        const bool replace = length == 0 || character == "/" || IsControl(character);
        const size_t adds = replace ? 1 : character.size();
        if (name.size() + adds > room) break;
        if (replace) {
            name += '_';
        } else {
            name += character;
        }
        boxName.remove_prefix(character.size());
    }
    if (name.empty() || name == "." || name == "..")
        name.assign(std::max<size_t>(name.size(), 1), '_');
    name += suffix.substr(0, kMaxNameBytes - name.size());
    return name;
}

std::string ShowInMedia(const std::string& volumeFolder, const MediaOwner& owner,
                        std::string& why) {
    if (!IsSafeComponent(owner.person)) {
        why = "no account name to show the box under";
        return {};
    }
    const std::string root = MediaRootFolder();
    const std::string personFolder = root + "/" + owner.person;
    std::unique_lock personFolderGuard(PersonFolderLock());
    if (!CheckMediaRoot(root, why) || !CheckPersonFolder(personFolder, owner, why)) return {};

    // Both folders are root's and nobody else writes in them: the path cannot change under us.
    std::string point;
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string suffix = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
        point = personFolder + "/" + SafeFolderName(owner.box, suffix);
        if (mkdir(point.c_str(), 0700) == 0) break;
        if (errno != EEXIST) {
            why = "cannot make " + point + ": " + std::strerror(errno);
            return {};
        }
        point.clear();
    }
    if (point.empty()) {
        why = "every name for the box is taken in " + personFolder;
        return {};
    }
    personFolderGuard.unlock();
    if (mount(volumeFolder.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = "cannot bind the volume at " + point + ": " + std::strerror(errno);
        rmdir(point.c_str());
        return {};
    }
    if (mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NOSUID | MS_NODEV,
              nullptr) != 0) {
        why = "cannot make " + point + " nosuid,nodev: " + std::strerror(errno);
        umount2(point.c_str(), MNT_DETACH);
        rmdir(point.c_str());
        return {};
    }
    return point;
}

bool HideFromMedia(const std::string& mountPoint, bool lazy) {
    // EINVAL: no longer a mount (someone unmounted it); the folder still goes.
    if (umount2(mountPoint.c_str(), lazy ? MNT_DETACH : 0) != 0 && errno == EBUSY) return false;
    rmdir(mountPoint.c_str());  // a folder that is not empty was not ours: it stays
    // The person's folder goes with their last box when ShowInMedia made it.
    const std::string personFolder = mountPoint.substr(0, mountPoint.rfind('/'));
    const std::lock_guard personFolderGuard(PersonFolderLock());
    char mark = 0;
    if (getxattr(personFolder.c_str(), kMadeHereMark, &mark, 1) == 1) rmdir(personFolder.c_str());
    return true;
}

void RecordShownFolder(const std::string& deviceFolder, const std::string& mountPoint) {
    const std::string record = deviceFolder + "/" + kShownRecord;
    const std::string temporary = record + ".new";
    // Written whole and renamed: a crash leaves the old record or the new one.
    std::FILE* file = std::fopen(temporary.c_str(), "we");
    if (!file) return;
    const bool written = std::fputs(mountPoint.c_str(), file) >= 0;
    if (std::fclose(file) == 0 && written) std::rename(temporary.c_str(), record.c_str());
}

void ForgetShownFolder(const std::string& deviceFolder) {
    std::remove((deviceFolder + "/" + kShownRecord).c_str());
}

bool UnmountExactly(const std::string& point) {
    for (bool any = false;; any = true) {
        const auto mounts = ReadMountTable();
        if (std::none_of(mounts.begin(), mounts.end(),
                         [&point](const MountFacts& m) { return m.mountPoint == point; }))
            return any;
        if (umount2(point.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0) return any;
    }
}

std::vector<std::string> RemoveStaleMediaMounts(const std::vector<std::string>& deviceFolders) {
    const std::string root = MediaRootFolder() + "/";
    std::vector<std::string> points;
    for (const std::string& device : deviceFolders) {
        std::string point;
        if (std::FILE* file = std::fopen((device + "/" + kShownRecord).c_str(), "re")) {
            char buffer[4096];
            const size_t n = std::fread(buffer, 1, sizeof buffer, file);
            std::fclose(file);
            point.assign(buffer, n);
        }
        ForgetShownFolder(device);
        // Only a folder the daemon makes: directly inside a person's folder below the root.
        if (!point.starts_with(root) ||
            std::count(point.begin() + long(root.size()), point.end(), '/') != 1)
            continue;
        UnmountExactly(point);
        rmdir(point.c_str());  // a folder that is not empty was not ours: it stays
        points.push_back(point);
    }
    return points;
}
