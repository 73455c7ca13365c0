/*
 * Runs a command through pkexec, found with FindProgram, and waits for it, turning every failure
 * to start or wait into -1.
 */
#include "platform/Elevation.h"

#include "platform/ChildProcess.h"
#include "platform/ProgramSearch.h"

int RunThroughPkexec(const std::vector<std::string>& argv) {
    const std::string pkexec = FindProgram("pkexec");
    if (pkexec.empty()) return -1;
    std::vector<std::string> command{pkexec};
    command.insert(command.end(), argv.begin(), argv.end());
    const pid_t pid = SpawnProgram(command);
    if (pid < 0) return -1;
    // A wait that yields no exit status is reported as -1, the same as a failed start.
    return WaitProgram(pid).value_or(-1);
}
