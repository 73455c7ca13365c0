/*
 * Starts a private Xvfb server and learns its display name through a pipe. The constructor spawns
 * the server with the pipe's write end as its standard output, drops its own copy of that end,
 * then reads until a newline comes or kReadyBound runs out. The destructor asks the server to end
 * with SIGTERM and, after ten seconds, forces it with SIGKILL.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/ChildProcess.h"
#include "platform/UniqueFd.h"

namespace {

constexpr auto kReadyBound = std::chrono::seconds(20);

}  // namespace

CVirtualDisplay::CVirtualDisplay() {
    const std::string xvfb = FindProgram("Xvfb");
    int ends[2];
    if (xvfb.empty() || pipe2(ends, O_CLOEXEC) != 0) return;
    const CUniqueFd ready(ends[0]);
    CUniqueFd readyWriter(ends[1]);
    const CUniqueFd quiet(open("/dev/null", O_WRONLY | O_CLOEXEC));
    // The server picks a free number itself and writes it to its standard output once it
    // accepts connections, so parallel tests never race for one.
    m_server = SpawnProgram(
        {xvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
        {.stdoutFd = readyWriter.Get(), .stderrFd = quiet.Get(), .dieWithParent = true});
    // Once this copy of the write end is closed, the server is the only writer. A server that dies
    // before announcing its number then gives end-of-file, and the loop stops instead of waiting
    // out the bound.
    readyWriter.Reset();
    if (m_server <= 0) return;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kReadyBound;
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{ready.Get(), POLLIN, 0};
        char chunk[16];
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t got = read(ready.Get(), chunk, sizeof chunk);
        if (got <= 0) break;
        number.append(chunk, static_cast<size_t>(got));
    }
    if (number.find('\n') == std::string::npos) return;
    m_name = ":" + number.substr(0, number.find('\n'));
}

CVirtualDisplay::~CVirtualDisplay() {
    if (m_server <= 0) return;
    kill(m_server, SIGTERM);
    if (!WaitProgram(m_server, 10000)) {
        kill(m_server, SIGKILL);
        WaitProgram(m_server);
    }
}
