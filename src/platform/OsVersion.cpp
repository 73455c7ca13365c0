/*
 * Starts from NT 10.0 build 19045; KESTROVA_OS_VERSION can override those numbers or make the
 * query fail.
 */
#include "platform/OsVersion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool QueryOsVersion(OsVersionInfo& info) {
    info = OsVersionInfo{kPlatformWin32Nt, 10, 0, 19045};
    const char* env = std::getenv("KESTROVA_OS_VERSION");
    if (!env || !*env) return true;
    if (std::strcmp(env, "fail") == 0) return false;
    unsigned platform = 0, major = 0, minor = 0;
    // With fewer than two numbers the defaults stay; "1.4" gives platform 1, major 4, minor 0.
    if (std::sscanf(env, "%u.%u.%u", &platform, &major, &minor) >= 2) {
        info.platformId = platform;
        info.majorVersion = major;
        info.minorVersion = minor;
    }
    return true;
}
