/*
 * Turns a Windows command line into a host program path and an argument vector, spawns the
 * program, and reaps it on a detached thread. StartProgramFromCommandLine picks the program token.
 * ProgramFile maps that token to an existing regular host file, and tries it without ".exe" when
 * the full name is missing. SplitArguments breaks up the rest, where quotes only group and are
 * dropped.
 */
#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace {

constexpr std::u16string_view kExeSuffix = u".exe";

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool IsFile(const std::string& host) {
    struct stat status {};
    return stat(host.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The host file a program token names, with the ".exe" of the system's names dropped where only
// the bare name exists. Empty when neither exists.
std::string ProgramFile(std::u16string_view program) {
    std::string host;
    if (WindowsToHost(program, host) != 0) return {};
    if (IsFile(host)) return host;
    // As many bytes are cut from the host path as the suffix has units, so ".../X.exe" becomes
    // ".../X".
    if (program.size() > kExeSuffix.size() &&
        EqualsNoCase(program.substr(program.size() - kExeSuffix.size()), kExeSuffix)) {
        host.resize(host.size() - kExeSuffix.size());
        if (IsFile(host)) return host;
    }
    return {};
}

std::vector<std::string> SplitArguments(std::u16string_view rest) {
    std::vector<std::string> arguments;
    std::u16string current;
    bool quoted = false;
    bool inToken = false;
    for (const char16_t c : rest) {
        // The quote itself is dropped, but it marks a token, so "" alone gives one empty argument.
        if (c == u'"') {
            quoted = !quoted;
            inToken = true;
        } else if (IsBlank(c) && !quoted) {
            if (inToken) arguments.push_back(Utf8FromText(current));
            current.clear();
            inToken = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken) arguments.push_back(Utf8FromText(current));
    return arguments;
}

}  // namespace

uint32_t StartProgramFromCommandLine(std::u16string_view commandLine, ProcessWindow window) {
    size_t start = 0;
    while (start < commandLine.size() && IsBlank(commandLine[start])) ++start;
    const std::u16string_view line = commandLine.substr(start);

    std::string program;
    std::u16string_view rest;
    if (!line.empty() && line.front() == u'"') {
        const size_t close = line.find(u'"', 1);
        const size_t end = close == std::u16string_view::npos ? line.size() : close;
        program = ProgramFile(line.substr(1, end - 1));
        // Without a closing quote the whole rest is the program, and there are no arguments.
        rest = close == std::u16string_view::npos ? std::u16string_view() : line.substr(close + 1);
    } else {
        // An unquoted path with blanks: each beginning up to a blank is tried in turn.
        size_t end = 0;
        // For C:\My App\run.exe -x, "C:\My" is tried first and then "C:\My App\run.exe", which
        // ends the loop and leaves " -x" as the rest.
        while (program.empty() && end < line.size()) {
            end = line.find_first_of(u" \t", end + 1);
            if (end == std::u16string_view::npos) end = line.size();
            program = ProgramFile(line.substr(0, end));
        }
        rest = line.substr(end);
    }
    // An empty or blank line, or one where no beginning names a file, also ends here with 2.
    if (program.empty()) return kErrorFileNotFound;

    std::vector<std::string> argv{program};
    for (std::string& argument : SplitArguments(rest)) argv.push_back(std::move(argument));
    ChildOptions options;
    options.newSession = true;
    CUniqueFd nothing;
    if (window == ProcessWindow::Hidden) {
        // The descriptor stays open in nothing until the function returns, which is after the
        // spawn that hands it to the child.
        nothing.Reset(open("/dev/null", O_RDWR | O_CLOEXEC));
        options.stdinFd = options.stdoutFd = options.stderrFd = nothing.Get();
    }
    const pid_t pid = SpawnProgram(argv, options);
    if (pid < 0) return WinErrorFromErrno(errno);
    // Reaped so that it leaves no zombie; how it ends is the started program's own business.
    std::thread([pid] { WaitProgram(pid); }).detach();
    return 0;
}
