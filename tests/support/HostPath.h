#pragma once

#include <string>
#include <string_view>

#include "platform/WindowsPath.h"

// The host path of a Windows path, for tests of any framework; an unmapped path gives "", which
// no test expects, so the test fails where it uses it.
inline std::string HostOf(std::u16string_view windowsPath) {
    std::string host;
    (void)WindowsToHost(windowsPath, host);
    return host;
}
