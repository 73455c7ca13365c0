/*
 * Starts helper programs as child processes and waits for them. SpawnProgram builds argv, the
 * environment and the group list before fork, since the child may then use only async-signal-safe
 * calls. ExecChild then rewires descriptors, identity, folder and signals and execs. A
 * close-on-exec pipe tells the parent whether exec happened: end of file means the program runs,
 * four bytes carry the child's errno. WaitProgram reaps a child, blocking or polling, and
 * RunDetached combines both for a program cut off from ours.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/UniqueFd.h"

extern char** environ;

namespace {

// Runs in the child between fork and exec: async-signal-safe calls only. Any failure is written
// to reportFd as an errno; a successful exec closes it.
[[noreturn]] void ExecChild(char* const argv[], char* const envp[], const ChildOptions& options,
                            const gid_t* groups, size_t groupCount, int reportFd, pid_t parent) {
    auto fail = [reportFd]() {
        const int error = errno;
        [[maybe_unused]] const ssize_t n = write(reportFd, &error, sizeof error);
        _exit(127);
    };
    if (options.dieWithParent) {
        // The death signal is tied to the parent; if the parent already ended before prctl took
        // effect, getppid no longer names it and the child stops here.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
    }
    if (options.newSession) setsid();
    // A report pipe at 0 to 2 would be overwritten by the dup2 calls below, so it is first copied
    // to 3 or above.
    if (reportFd <= STDERR_FILENO) reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    if (options.stdinFd >= 0) dup2(options.stdinFd, STDIN_FILENO);
    if (options.stdoutFd >= 0) dup2(options.stdoutFd, STDOUT_FILENO);
    if (options.stderrFd >= 0) dup2(options.stderrFd, STDERR_FILENO);
    // Closes every descriptor except 0 to 2 and the report pipe: 3 up to reportFd-1 here,
    // everything above it on the next line.
    if (reportFd > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(reportFd) - 1, 0u);
    syscall(SYS_close_range, static_cast<unsigned>(reportFd) + 1, ~0u, 0u);
    if (options.user) {
        // Groups first: once the uid is dropped they can no longer be changed.
        if (setgroups(groupCount, groups) != 0) fail();
        // The group id is set before the user id too, as a process that is no longer root may not
        // set it.
        if (setgid(options.user->gid) != 0) fail();
        if (setuid(options.user->uid) != 0) fail();
    }
    if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0 &&
        chdir("/") != 0) {
        // Even "/" refused: the program starts where we are, which it may still enter.
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    // execve keeps ignored signals and the blocked mask, so both are reset; sigaction failures for
    // signals that cannot be changed are ignored.
    for (int s = 1; s < NSIG; ++s) sigaction(s, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // argv[0] is used as the path itself, with no PATH search.
    execve(argv[0], argv, envp);
    fail();
    _exit(127);
}

}  // namespace

pid_t SpawnProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    // The pointers point into argv's strings, which outlive the fork; the child works on its own
    // copy of them.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    if (!options.ownEnvironment) {
        for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
    }
    for (const auto& entry : options.environment) {
        // The name keeps its '=', so "PATH=/bin" replaces an inherited "PATH=..." but leaves
        // "PATHX=..." alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
        environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<gid_t> groups;
    if (options.user) groups = options.user->groups;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    CUniqueFd reportReader(report[0]), reportWriter(report[1]);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        reportReader.Reset();
        ExecChild(args.data(), envp.data(), options, groups.data(), groups.size(),
                  reportWriter.Get(), parent);
    }
    // errno is read before the Reset calls below can change it.
    const int forkError = errno;
    // The parent's write end must close first, or the read below would never see end of file after
    // a successful exec.
    reportWriter.Reset();
    if (pid < 0) {
        errno = forkError;
        return -1;
    }
    // The pipe closes on a successful exec; before that the child reports why it failed.
    int childError = 0;
    ssize_t n;
    while ((n = read(reportReader.Get(), &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    reportReader.Reset();
    // End of file, or a failed or short read, means exec succeeded and the child keeps running.
    if (n != static_cast<ssize_t>(sizeof childError)) return pid;
    // The child has exited with 127 after reporting; it is reaped so that no zombie is left.
    WaitProgram(pid);
    errno = childError;
    return -1;
}

std::optional<int> WaitProgram(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // A negative timeout blocks in waitpid; otherwise the child is polled without blocking,
        // every 2 ms, until the deadline.
        const pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A signal gives 128 plus its number, so SIGKILL (9) yields 137; a status that is
            // neither exit nor signal yields 128.
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (r < 0 && errno != EINTR) return 255;  // not our child, or already reaped
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (timeoutMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int RunDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    // The one /dev/null descriptor serves all three streams; it is closed when this returns, and
    // the child keeps its duplicates.
    const CUniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.IsOpen()) return -1;
    ChildOptions options;
    options.stdinFd = options.stdoutFd = options.stderrFd = null.Get();
    options.environment = environment;
    options.ownEnvironment = true;
    options.newSession = true;
    options.workingFolder = std::string(1, '/');  // "/" as a literal trips GCC 12's -Wrestrict
    const pid_t pid = SpawnProgram(argv, options);
    if (pid < 0) return -1;
    // No timeout is given, so this blocks until the program ends.
    return WaitProgram(pid).value_or(-1);
}
