#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Windows command lines: split as the platform splits them, and started as a new process.

struct CommandLineParts {
    std::u16string program;
    std::vector<std::u16string> arguments;
};

// The program is the first token: inside double quotes when it starts with one (no escapes),
// else up to the first blank. The arguments after it are split as the C runtime does: blanks
// separate, double quotes group, 2n backslashes before a quote give n and the quote toggles,
// 2n+1 give n and a literal quote; other backslashes are literal.
CommandLineParts SplitCommandLine(std::u16string_view commandLine);

enum class ProcessWindow { Normal, Hidden };

// Starts the command line's program (a Windows path) with its arguments, detached: in a session
// of its own, without our descriptors, never waited for. A program named "X.exe" that does not
// exist starts "X" from the same folder, as Linux programs carry no extension. A hidden window
// means no terminal either: standard input, output and error are /dev/null. 0 once the program
// runs, else the error code.
uint32_t StartCommandLine(std::u16string_view commandLine, ProcessWindow window);
