#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The desktop person a root program works for: whoever started it through pkexec (PKEXEC_UID),
// else through sudo (SUDO_UID, SUDO_GID, SUDO_USER), else the process's own user. Their open
// boxes belong to them, and the shell's "open" runs as them.
struct DesktopPerson {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string name;  // the account's name; empty when the uid has no account here
    std::string home;  // the account's home; empty when the uid has no account here
};

// Nothing when the environment names a person that cannot be made out (a malformed id, a sudo
// user without an account).
std::optional<DesktopPerson> FindDesktopPerson();

// A user or group id as pkexec and sudo hand it over: decimal digits only, nothing else.
std::optional<uint32_t> IdFromText(const char* text);

// The account with this uid, from the system's account database.
std::optional<DesktopPerson> AccountWithId(uint32_t uid);
