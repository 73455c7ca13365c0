/*
 * Splits Windows command lines the way the platform does and starts the named program as a
 * detached Linux process. SplitCommandLine takes the program token itself and hands the rest to
 * SplitArguments. StartCommandLine maps the program's Windows path to a host path, converts the
 * arguments to UTF-8 and spawns it in a session of its own.
 */
#include "platform/CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/DebugOutput.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::vector<std::u16string> SplitArguments(std::u16string_view text) {
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) break;
        std::u16string arg;
        bool quoted = false;
        // Inside quotes, blanks belong to the argument; outside, a blank ends it.
        while (i < text.size() && (quoted || !IsBlank(text[i]))) {
            size_t backslashes = 0;
            while (i < text.size() && text[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            // Backslashes count only before a quote: in a\\\"b the three give one backslash and a
            // literal quote, so the argument is a\"b; in \\"x" the two give one backslash and the
            // quote opens a group, giving \x.
            if (i < text.size() && text[i] == u'"') {
                arg.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    arg += u'"';
                } else if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                    arg += u'"';  // "" inside quotes is a literal quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, u'\\');
                if (i < text.size() && (quoted || !IsBlank(text[i]))) arg += text[i++];
            }
        }
        // Pushed even when empty, so "" on its own yields an empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace

CommandLineParts SplitCommandLine(std::u16string_view commandLine) {
    CommandLineParts parts;
    size_t i = 0;
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    if (i < commandLine.size() && commandLine[i] == u'"') {
        // The program token has no escapes: it runs to the next quote, or to the end when none
        // closes it, so "C:\Program Files\a.exe" /s gives that path and the argument /s.
        const size_t close = commandLine.find(u'"', i + 1);
        const size_t end = close == std::u16string_view::npos ? commandLine.size() : close;
        parts.program = commandLine.substr(i + 1, end - i - 1);
        i = end == commandLine.size() ? end : end + 1;
    } else {
        size_t end = i;
        while (end < commandLine.size() && !IsBlank(commandLine[end])) ++end;
        parts.program = commandLine.substr(i, end - i);
        i = end;
    }
    parts.arguments = SplitArguments(commandLine.substr(i));
    return parts;
}

uint32_t StartCommandLine(std::u16string_view commandLine, ProcessWindow window) {
    const CommandLineParts parts = SplitCommandLine(commandLine);
    std::string program;
    if (const uint32_t error = WindowsToHost(parts.program, program); error != 0) {
        OutputDebugText(
            FormatText(u"StartCommandLine: no such path \"%s\"", parts.program.c_str()));
        return error;
    }
    constexpr std::u16string_view kExe = u".exe";
    // Compared without regard to case, and only when something precedes the extension.
    const bool namedExe =
        parts.program.size() > kExe.size() &&
        EqualsNoCase(std::u16string_view(parts.program).substr(parts.program.size() - kExe.size()),
                     kExe);
    // The host path is cut by the same four characters: C:\Tools\mkfs.exe maps to .../mkfs.exe
    // and, when that is absent, .../mkfs is started.
    if (namedExe && access(program.c_str(), F_OK) != 0)
        program.resize(program.size() - kExe.size());
    std::vector<std::string> argv{program};
    for (const auto& argument : parts.arguments) argv.push_back(Utf8FromText(argument));

    ChildOptions options;
    options.newSession = true;
    CUniqueFd nothing;
    if (window == ProcessWindow::Hidden) {
        nothing.Reset(open("/dev/null", O_RDWR | O_CLOEXEC));
        options.stdinFd = options.stdoutFd = options.stderrFd = nothing.Get();
    }
    const pid_t pid = SpawnProgram(argv, options);
    // errno is kept before logging can change it.
    const int spawnError = errno;
    if (pid < 0) {
        OutputDebugText(FormatText(u"StartCommandLine: \"%s\" did not start (errno %d)",
                                   TextFromUtf8(program).c_str(), spawnError));
        return WinErrorFromErrno(spawnError);
    }
    // Reaped on a thread of its own, so that the caller never waits for the program; a caller
    // that ends first leaves it to the system.
    std::thread([pid] { WaitProgram(pid); }).detach();
    return 0;
}
