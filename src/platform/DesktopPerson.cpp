/*
 * Works out which account a program, possibly running as root, acts for. It reads pkexec's and
 * then sudo's variables in that order of precedence, and looks names and ids up in the system
 * account database.
 */
#include "platform/DesktopPerson.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// An unset variable and an empty one both count as absent.
const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The account of a uid, or of a name when `name` is given.
std::optional<DesktopPerson> Account(uid_t uid, const char* name) {
    // Any lookup error, including an entry too large for the 16 KiB buffer, or a missing entry
    // gives nothing; uid is ignored when a name is given.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int rc = name ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                        : getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found) return std::nullopt;
    return DesktopPerson{
        .uid = entry.pw_uid, .gid = entry.pw_gid, .name = entry.pw_name, .home = entry.pw_dir};
}

}  // namespace

std::optional<DesktopPerson> AccountWithId(uint32_t uid) {
    return Account(uid, nullptr);
}

// text must not be null. The whole string must be decimal digits within 32 bits: "1000" gives
// 1000, while "", "-1", "1000 " and "4294967296" give nothing.
std::optional<uint32_t> IdFromText(const char* text) {
    const std::string_view digits(text);
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return id;
}

std::optional<DesktopPerson> FindDesktopPerson() {
    if (geteuid() != 0) {
        auto own = Account(geteuid(), nullptr);
        return own ? own
                   : DesktopPerson{.uid = geteuid(), .gid = getegid(), .name = {}, .home = {}};
    }
    if (const char* pkexecUid = Variable("PKEXEC_UID")) {
        const auto uid = IdFromText(pkexecUid);
        if (!uid) return std::nullopt;
        auto account = Account(*uid, nullptr);
        // Without an account, the gid is taken to equal the uid.
        return account ? account : DesktopPerson{.uid = *uid, .gid = *uid, .name = {}, .home = {}};
    }
    const char* sudoUser = Variable("SUDO_USER");
    if (const char* sudoUid = Variable("SUDO_UID")) {
        const auto uid = IdFromText(sudoUid);
        const char* sudoGid = Variable("SUDO_GID");
        // SUDO_GID falls back to the uid; the account is not looked up, so home stays empty.
        const auto gid = sudoGid ? IdFromText(sudoGid) : uid;
        if (!uid || !gid) return std::nullopt;
        return DesktopPerson{
            .uid = *uid, .gid = *gid, .name = sudoUser ? sudoUser : "", .home = {}};
    }
    // With only SUDO_USER, the account is looked up by name, and a missing account yields nothing.
    if (sudoUser) return Account(0, sudoUser);
    return Account(0, nullptr)
        .value_or(DesktopPerson{.uid = 0, .gid = 0, .name = "root", .home = {}});
}
