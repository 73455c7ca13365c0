#pragma once

#include <filesystem>
#include <optional>

// All machine-wide state of the emulated Windows facilities lives below one folder, the prefix
// ($KESTROVA_PREFIX, by default /var/lib/kestrova). It is created on first use with its folders
// and the drive C: (a link to $KESTROVA_C_DRIVE, or to / when that is not set).

std::filesystem::path PrefixFolder();
std::filesystem::path DosDevicesFolder();
std::filesystem::path DeviceRootFolder();  // <prefix>/Device
std::filesystem::path SystemFolderHost();  // <prefix>/System32

// Who may reach a folder of the prefix; only root writes in any of them. The way to an open box's
// volume is the administrators'; the drive map (which letters are open), the raw disks, the
// registry and the services are root's alone; the system folder and the named mutexes' locks are
// everyone's to reach.
enum class FolderAccess {
    Everyone,        // 0755
    Administrators,  // 0750, group: the administrators' (root's when there is none)
    RootOnly,        // 0700
};

// Creates a folder of the prefix (its parent exists) with the modes of its access, whatever the
// caller's umask, or brings an existing one to them. The last component is never followed as a
// link. A caller without root changes only what it owns. False when no folder is there after.
bool CreatePrefixFolder(const std::filesystem::path& folder, FolderAccess access);

// The link of a drive letter (A to Z, either case): <prefix>/dosdevices/x:
std::filesystem::path DriveLinkPath(char16_t letter);

// Where the link of a letter points, or nothing when the letter is not defined.
std::optional<std::filesystem::path> DriveTarget(char16_t letter);

// Binds a letter to a target (the link is created; it replaces an existing definition, so
// callers bind only a letter whose volume does not open) and removes it again. Both return a
// Windows error code, 0 for success.
[[nodiscard]] uint32_t DefineDrive(char16_t letter, const std::filesystem::path& target);
[[nodiscard]] uint32_t RemoveDrive(char16_t letter);

// True when the path lies below <prefix>/Device (a driver device's folder).
bool IsDevicePath(const std::filesystem::path& hostPath);
