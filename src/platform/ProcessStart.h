#pragma once

#include <cstdint>
#include <string_view>

// Starts a program from a Windows command line as the system's process creation does without a
// separate program name: the program is the first token, quoted or else the shortest beginning
// up to a blank that names a file; the rest are its arguments (blank-separated, quotes group).
// Programs on this system carry no ".exe": a program "X.exe" that does not exist starts "X" from
// the same folder. The program runs detached in a session of its own, with no descriptors of ours
// besides 0 to 2, and is reaped on a thread of its own. Returns 0 once it runs, else a Windows
// error code (2 when no such program file exists). A hidden window means no terminal either: its
// standard input, output and error are /dev/null.
enum class ProcessWindow { Normal, Hidden };
[[nodiscard]] uint32_t StartProgramFromCommandLine(std::u16string_view commandLine,
                                                   ProcessWindow window = ProcessWindow::Normal);
