#pragma once

#include <string>
#include <string_view>

// Kept apart from ChildProcess so that a root program that starts children never carries the
// test override below.

// The full path of an executable: searched on PATH and in the system's program folders, or only
// in the folders of KESTROVA_TOOL_PATH when that is set (tests point it at a machine without the
// tool, or at a stand-in of their own). Empty when it is not found.
std::string FindProgram(std::string_view name);
