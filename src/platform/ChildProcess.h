#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Helper programs (mkntfs, ntfs-3g) run as children.

// The full path of an executable: searched on PATH and in the system's program folders, or only
// in the folders of KESTROVA_TOOL_PATH when that is set (tests point it at a machine without the
// tool). Empty when it is not found.
std::string FindProgram(std::string_view name);

struct ChildOptions {
    int stdoutFd = -1;                     // the child's standard output; -1 keeps the parent's
    int stderrFd = -1;                     // the same for its standard error
    bool dieWithParent = false;            // killed when the spawning thread ends (SIGKILL)
    std::vector<std::string> environment;  // NAME=value entries added to the parent's
};

// Starts argv[0] (a full path) with no descriptors inherited besides 0 to 2. Returns the pid,
// or -1 with errno set.
pid_t SpawnProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Waits for a child: its exit status (a signal counts as failure, 128 + signal), or nothing when
// timeoutMs (>= 0) passed first.
std::optional<int> WaitProgram(pid_t pid, int timeoutMs = -1);
