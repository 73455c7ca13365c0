/*
 * Turns SIGTERM and SIGHUP into bytes on a non-blocking pipe, which the handlers set up lazily on
 * the first call to SessionEndSignalFd. TakeSessionEndSignal drains that pipe. SetExitHook keeps
 * one function that a single atexit registration runs.
 */
#include "platform/SessionEnd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<void (*)()> g_exitHook{nullptr};

void OnSessionEndSignal(int signal) {
    // The handler saves errno because write may change it under the interrupted code.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already says the session ends.
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &number, 1);
    errno = saved;
}

void RunExitHook() {
    if (void (*hook)() = g_exitHook.exchange(nullptr)) hook();
}

}  // namespace

int SessionEndSignalFd() {
    static const int fd = [] {
        if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        struct sigaction action {};
        action.sa_handler = OnSessionEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
        return g_pipe[0];
    }();
    return fd;
}

int TakeSessionEndSignal() {
    int last = 0;
    unsigned char number = 0;
    while (g_pipe[0] >= 0 && read(g_pipe[0], &number, 1) == 1) last = number;
    return last;
}

void SetExitHook(void (*hook)()) {
    static const bool registered = std::atexit(RunExitHook) == 0;
    (void)registered;
    g_exitHook = hook;
}
