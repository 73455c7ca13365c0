// A stand-in service program for tests: speaks the service manager's readiness protocol. It
// takes the lock named in KESTROVA_SERVICE_LOCK, says READY=1 on NOTIFY_SOCKET and runs until
// SIGTERM. KESTROVA_TEST_SERVICE_MODE makes it misbehave: "exit" ends before readiness,
// "silent" never reports, "nolock" reports without taking the lock. When
// KESTROVA_TEST_SERVICE_REPORT names a file, it first writes there what it was given.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ServiceManager.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) {
    g_stop = 1;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void WriteReport(const std::string& path) {
    std::string fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            fds += std::string(fds.empty() ? "" : ",") + entry->d_name;
        }
        closedir(dir);
    }
    std::string text = "prefix=" + Env("KESTROVA_PREFIX") + "\n";
    text += "lock=" + Env("KESTROVA_SERVICE_LOCK") + "\n";
    text += "fds=" + fds + "\n";
    text += "session=" + std::to_string(getsid(0)) + "\n";
    text += "pid=" + std::to_string(getpid()) + "\n";
    text += "parent=" + std::to_string(getppid()) + "\n";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

}  // namespace

int main() {
    // SIGTERM stays blocked except inside sigsuspend, so a stop can never slip between the check
    // and the wait.
    sigset_t term, none;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigemptyset(&none);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    signal(SIGTERM, OnTerm);
    const std::string mode = Env("KESTROVA_TEST_SERVICE_MODE");
    const std::string report = Env("KESTROVA_TEST_SERVICE_REPORT");
    if (!report.empty()) WriteReport(report);
    if (mode == "exit") return 3;
    if (mode != "nolock") {
        const int lock =
            open(Env("KESTROVA_SERVICE_LOCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) return 4;
    }
    if (mode != "silent" && !NotifyServiceManager("STATUS=serving\nREADY=1")) return 5;
    while (!g_stop) sigsuspend(&none);
    return 0;
}
