#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The system speaks Windows paths (D:\Qel Kestrova\abc.kva); these translate them at the edge
// through the drive map of the prefix.

inline constexpr size_t kMaxPath = 260;  // characters including the terminator

// Windows path to host path. Accepts X:\..., X:/..., X: and the prefixes \\?\ and \??\ before a
// drive. `..` never climbs above the drive's root; a path of more than 259 characters is refused
// (error 206), an undefined drive or a path without one gives error 3. Returns 0 on success.
[[nodiscard]] uint32_t WindowsToHost(std::u16string_view windowsPath, std::string& hostPath);

// Host path to Windows path: the drive whose target is the longest prefix of the path (for a
// device, its volume/ folder). Empty when no drive holds the path.
std::u16string HostToWindows(std::string_view hostPath);

// Expands %NAME% from the process environment (names without case). %appdata% is the Windows
// form of ${XDG_CONFIG_HOME:-$HOME/.config}. Unknown names are left as they are.
std::u16string ExpandEnvironmentText(std::u16string_view text);

// The system folder, as the platform reports it (C:\...\System32).
std::u16string GetSystemFolder();

// The running program's file in Windows form. KESTROVA_APP_FOLDER (a host folder) stands in for
// the program's folder where set, so tests keep the program's files inside their own machine.
std::u16string GetModuleFilePath();

// The folder of the running program without a trailing backslash; when its last component is
// DEBUG or RELEASE (any case), its parent.
std::u16string GetAppFolder();
std::u16string AppFolderFromModulePath(std::u16string_view modulePath);
