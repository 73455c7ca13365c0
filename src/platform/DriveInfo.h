#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Drive type, file-system name and partition type of a drive letter, from the mount that holds
// the letter's target (/proc/self/mountinfo). A device letter is looked at through its volume/.

// Drive types in the platform's numbering.
inline constexpr uint32_t kDriveUnknown = 0;
inline constexpr uint32_t kDriveNoRootDir = 1;
inline constexpr uint32_t kDriveRemovable = 2;
inline constexpr uint32_t kDriveFixed = 3;
inline constexpr uint32_t kDriveRemote = 4;
inline constexpr uint32_t kDriveCdrom = 5;
inline constexpr uint32_t kDriveRamdisk = 6;

struct MountFacts {
    std::string mountPoint;
    std::string fileSystemType;  // as the kernel names it: ext4, fuse, tmpfs, ...
    std::string source;
};

// Every mount of this process's mount table, in the kernel's order (a later mount on the same
// point lies on top of an earlier one).
std::vector<MountFacts> ReadMountTable();

// The mount that holds a host path (the one whose mount point is the longest prefix of the
// path with its links resolved); nothing when the path does not exist.
std::optional<MountFacts> FindMountOf(const std::string& hostPath);

// The drive type of a root such as "C:\" (or "C:"): kDriveNoRootDir when the letter is not
// bound or its target is missing.
[[nodiscard]] uint32_t GetDriveTypeOf(std::u16string_view root);

// The file-system name the volume reports ("NTFS" for ntfs-3g, others their kernel name in
// capitals). False when the letter is not bound, its target is missing, or a device letter has
// no file system mounted yet.
bool GetVolumeFileSystemName(std::u16string_view root, std::u16string& name);

// The shell's type name for a drive type, as a Chinese system shows it; empty when the shell
// would show none (unknown type, no root).
std::u16string ShellDriveTypeName(uint32_t driveType);

// The partition type a folder-backed volume reports: 7 on NTFS, 0x83 on any other file system,
// 0 when the folder is missing.
uint8_t PartitionTypeOfFolder(const std::string& hostFolder);
