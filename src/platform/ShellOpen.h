#pragma once

#include <cstdint>
#include <string_view>

// The shell's "open" of a file, a folder, a drive root ("E:\") or a web address. Windows paths are
// translated to host paths; the desktop's opener starts detached as the user who launched the
// program. Like the shell, the result is above 32 once the opener has started, else an error
// code: 2 file not found, 3 path not found, 31 no opener installed.
inline constexpr uint32_t kShellOpenStarted = 33;

uint32_t ShellOpen(std::u16string_view target);
