#pragma once

#include <string>
#include <vector>

// pkexec's own endings: the person dismissed the prompt; not authorised, or pkexec itself failed.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorized = 127;

// Runs a program of ours as root through pkexec (found as FindProgram finds programs) and waits
// for it: the program's exit status, one of pkexec's endings above, or -1 when pkexec could not
// be started.
int RunThroughPkexec(const std::vector<std::string>& argv);
