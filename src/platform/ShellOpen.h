#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The shell's "open" of a file, a folder, a drive root ("E:\") or a web address. Windows paths are
// translated to host paths; web addresses (anything with a scheme such as "http:") pass as they
// are. The desktop's opener (xdg-open) starts detached, without our descriptors, as the desktop
// user who launched the program (SUDO_USER or PKEXEC_UID when we run as root for someone), with
// that user's groups, home and session; as root only when root itself launched the program.
// Like the shell, the result is above 32 once the opener has started, else an error code: decided
// before starting (a target missing, or one the desktop user cannot read: 5), or from an opener
// that gives up at once (nothing handles the type or scheme: 31). A later exit status of the
// opener only reaches the debugger output.
inline constexpr uint32_t kShellOpenStarted = 33;
inline constexpr uint32_t kShellErrorFileNotFound = 2;
inline constexpr uint32_t kShellErrorPathNotFound = 3;
inline constexpr uint32_t kShellErrorAccessDenied = 5;    // the launching user cannot be found
inline constexpr uint32_t kShellErrorNoAssociation = 31;  // no opener installed

[[nodiscard]] uint32_t ShellOpen(std::u16string_view target);
// The same for a folder given as a host path (the folder an open box shows in).
[[nodiscard]] uint32_t ShellOpenHostFolder(const std::string& hostFolder);

// Root never talks to a session bus it does not own: a person's bus refuses other users, and
// without an address the toolkit's probe for a notification area would auto-launch a bus for root
// on the person's display. Unless root runs its own desktop session (an address of its own), the
// address is pointed at nothing; the notification area is then the X11 one. Call it before the
// toolkit starts, while no other thread reads the environment.
void KeepRootOffSessionBuses();

// The home folder of the desktop person, found as ShellOpen finds the user to run as: the user
// that root runs for, else our own. Empty when that user is not known here.
std::string DesktopPersonHome();
