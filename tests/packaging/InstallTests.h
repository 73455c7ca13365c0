#pragma once

#include <pwd.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Registry.h"

// Shared by the installer's and the Debian package's tests.

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs a command without a terminal on its standard input; output and errors together.
inline RunResult RunCommand(const std::string& command) {
    RunResult result;
    FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs the installed `program` as a manager that `personUid` started through pkexec would run,
// for the length of `command`; the output ends with "holder <its pid>". The installer finds
// managers by the program they run: a stand-in that only sleeps takes the program's place.
inline RunResult RunWhileAManagerRuns(const std::string& program, const std::string& personUid,
                                      const std::string& command) {
    // A subshell, so that RunCommand's redirections take the whole of it.
    return RunCommand("(cp /bin/sleep '" + program + "' || exit 1; PKEXEC_UID=" + personUid + " '" +
                      program + "' 60 >/dev/null 2>&1 & holder=$!; sleep 1; " + command +
                      "; status=$?; kill $holder; echo \"holder $holder\"; exit $status)");
}

// The holder's pid from RunWhileAManagerRuns's output.
inline std::string HolderPid(const std::string& output) {
    const size_t at = output.rfind("holder ");
    if (at == std::string::npos) return "?";
    const size_t start = at + 7;
    return output.substr(start, output.find_first_not_of("0123456789", start) - start);
}

// What a removal says while a manager that the account `personUid` started runs.
inline std::string RunningManagerNamed(const std::string& pid, uid_t personUid) {
    const passwd* person = getpwuid(personUid);
    return "the manager is running: pid " + pid + " (started by " +
           (person ? std::string(person->pw_name) : "user id " + std::to_string(personUid)) + ")";
}

inline constexpr std::u16string_view kProductKey = u"SOFTWARE\\Morvane\\Qel Kestrova";
inline constexpr std::u16string_view kRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::u16string_view kRunCommand = u"\"C:\\opt\\kestrova\\kestrova\" /silent";

// The registry values an installation in use has gathered: the manager's first-run marker
// InitFlag = 1 and the autostart value (which writes its autostart entry).
inline void WriteRegistryValuesOfAnInstallation() {
    HKEY key = nullptr;
    ASSERT_EQ(0u, RegCreateKeyEx(HKEY_LOCAL_MACHINE, kProductKey, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr));
    const uint32_t initFlag = 1;
    ASSERT_EQ(0u, RegSetValueEx(key, u"InitFlag", REG_DWORD, &initFlag, 4));
    RegCloseKey(key);
    ASSERT_EQ(0u, RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr));
    ASSERT_EQ(0u, RegSetValueEx(key, u"QelKestrova", REG_SZ, kRunCommand.data(),
                                uint32_t((kRunCommand.size() + 1) * 2)));
    RegCloseKey(key);
}

// A 32-bit value below HKEY_LOCAL_MACHINE; 0 or the registry's error.
inline uint32_t ReadDword(std::u16string_view keyPath, std::u16string_view name, uint32_t& value) {
    HKEY key = nullptr;
    if (const uint32_t e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key)) return e;
    uint32_t type = 0, size = 4;
    const uint32_t e = RegQueryValueEx(key, name, &type, &value, &size);
    RegCloseKey(key);
    return e;
}
