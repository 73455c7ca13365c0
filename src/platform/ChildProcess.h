#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramSearch.h"

// Helper programs (mkntfs, ntfs-3g, the desktop's opener) run as children.

// Another account to run the child as.
struct ChildUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups{};  // supplementary groups
};

struct ChildOptions {
    int stdoutFd = -1;                       // the child's standard output; -1 keeps the parent's
    int stderrFd = -1;                       // the same for its standard error
    bool dieWithParent = false;              // killed when the spawning thread ends (SIGKILL)
    std::vector<std::string> environment{};  // NAME=value entries added to the parent's
    int stdinFd = -1;                        // the child's standard input; -1 keeps the parent's
    bool ownEnvironment = false;             // `environment` is the whole environment
    bool newSession = false;                 // a session of its own, away from our terminal
    std::optional<ChildUser> user{};         // run as this account (needs root)
    std::string workingFolder{};             // empty keeps ours; "/" when it cannot be entered
};

// Starts argv[0] (a full path) with no descriptors inherited besides 0 to 2. Returns the pid once
// the program runs, or -1 with errno set when it could not be started (exec or a change of user
// failed; the child is reaped then).
pid_t SpawnProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Waits for a child: its exit status (a signal counts as failure, 128 + signal), or nothing when
// timeoutMs (>= 0) passed first.
std::optional<int> WaitProgram(pid_t pid, int timeoutMs = -1);

// Runs argv[0] (a full path) with nothing of ours: only `environment`, /dev/null as its standard
// input, output and error, a session of its own, "/" as its folder; waits for it. Its exit status
// (128 + signal for a signal), or -1 when it could not be started.
int RunDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
