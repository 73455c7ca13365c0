#pragma once

#include <string>
#include <vector>

// The processes that hold a file, a working folder or a root below one of `mountPoints`, as
// "name (pid)" separated by ", "; empty when none does. Read from the links in /proc, never by
// stat: a stat could wait on someone's stalled file system.
std::string VolumeHolders(const std::vector<std::string>& mountPoints);
