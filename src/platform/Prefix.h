#pragma once

#include <filesystem>
#include <optional>

// All machine-wide state of the emulated Windows facilities lives below one folder, the prefix
// ($KESTROVA_PREFIX, by default /var/lib/kestrova). It is created on first use with the drive C:
// (a link to $KESTROVA_C_DRIVE, or to / when that is not set) and the system folder.

std::filesystem::path PrefixFolder();
std::filesystem::path DosDevicesFolder();
std::filesystem::path DeviceRootFolder();  // <prefix>/Device
std::filesystem::path SystemFolderHost();  // <prefix>/System32

// The link of a drive letter (A to Z, either case): <prefix>/dosdevices/x:
std::filesystem::path DriveLinkPath(char16_t letter);

// Where the link of a letter points, or nothing when the letter is not defined.
std::optional<std::filesystem::path> DriveTarget(char16_t letter);

// Binds a letter to a target (the link is created; it replaces an existing definition, so
// callers bind only a letter whose volume does not open) and removes it again. Both return a
// Windows error code, 0 for success.
uint32_t DefineDrive(char16_t letter, const std::filesystem::path& target);
uint32_t RemoveDrive(char16_t letter);

// True when the path lies below <prefix>/Device (a driver device's folder).
bool IsDevicePath(const std::filesystem::path& hostPath);
