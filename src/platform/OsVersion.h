#pragma once

#include <cstdint>

struct OsVersionInfo {
    uint32_t platformId = 0;  // 2 for the NT family
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
};

inline constexpr uint32_t kPlatformWin32Nt = 2;

// The extended version information. This host reports the NT family, version 10.0;
// KESTROVA_OS_VERSION ("platform.major.minor", for example "1.4.10") makes it report another
// system, and "fail" makes the query fail.
bool QueryOsVersion(OsVersionInfo& info);
