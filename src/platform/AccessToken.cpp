/*
 * Builds the calling process's group list as Windows security identifiers and decides who counts
 * as an administrator. QueryTokenGroups turns each Unix group id into an S-1-22-2-<gid> SID. It
 * appends the Administrators SID when the effective user is root or any group matches an
 * administrators' group, found by name or from $KESTROVA_ADMIN_GID. A test override, guarded by
 * its own mutex, short-circuits the query while it is set.
 */
#include "platform/AccessToken.h"

#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/Format.h"

namespace {

std::mutex& OverrideLock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::vector<Sid>>& Override() {
    static std::optional<std::vector<Sid>> groups;
    return groups;
}

constexpr const char* kAdministratorGroupNames[] = {"sudo", "wheel", "admin"};

// A name with no group, or whose entry does not fit the 4096-byte buffer so that getgrnam_r fails,
// yields nothing.
std::optional<gid_t> GroupIdOf(const char* name) {
    // getgrnam_r keeps this safe from other threads' look-ups.
    struct group entry;
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrnam_r(name, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_gid;
    return std::nullopt;
}

std::optional<gid_t> GroupIdFromEnvironment() {
    const char* text = std::getenv("KESTROVA_ADMIN_GID");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const unsigned long gid = std::strtoul(text, &end, 10);
    // Only a whole decimal number is taken; 0 and values above 0xFFFFFFFE are refused.
    if (*end != '\0' || gid == 0 || gid > 0xFFFFFFFEul) return std::nullopt;
    return static_cast<gid_t>(gid);
}

bool IsAdministratorGroup(gid_t gid) {
    if (GroupIdFromEnvironment() == gid) return true;
    for (const char* name : kAdministratorGroupNames) {
        if (GroupIdOf(name) == gid) return true;
    }
    return false;
}

}  // namespace

std::optional<uint32_t> AdministratorsGroupId() {
    // The environment's id takes precedence over the named groups; among the names, the first that
    // resolves wins.
    if (const auto gid = GroupIdFromEnvironment()) return *gid;
    for (const char* name : kAdministratorGroupNames) {
        if (const auto gid = GroupIdOf(name)) return *gid;
    }
    return std::nullopt;
}

// Writes the authority big-endian into six bytes, low byte last: 5 gives 00 00 00 00 00 05, and
// bits above the lowest 48 are dropped.
Sid MakeSid(uint64_t authority, std::vector<uint32_t> subAuthorities) {
    Sid sid;
    for (int i = 5; i >= 0; --i) {
        sid.authority[static_cast<size_t>(i)] = static_cast<uint8_t>(authority & 0xFF);
        authority >>= 8;
    }
    sid.subAuthorities = std::move(subAuthorities);
    return sid;
}

bool SidToText(const Sid& sid, std::u16string& text) {
    if (sid.revision != 1 || sid.subAuthorities.size() > 15) return false;
    const auto& a = sid.authority;
    // The decimal form reads only the low four bytes; for example MakeSid(5, {32, 544}) prints
    // "S-1-5" and then "-32-544", matching kAdministratorsSidText.
    if (a[0] == 0 && a[1] == 0) {
        const uint32_t value = (uint32_t(a[2]) << 24) | (uint32_t(a[3]) << 16) |
                               (uint32_t(a[4]) << 8) | uint32_t(a[5]);
        text = FormatText(u"S-%lu-%lu", 1ul, static_cast<unsigned long>(value));
    } else {
        text = FormatText(u"S-%lu-0x%02hx%02hx%02hx%02hx%02hx%02hx", 1ul, a[0], a[1], a[2], a[3],
                          a[4], a[5]);
    }
    for (const uint32_t sub : sid.subAuthorities) {
        text += FormatText(u"-%lu", static_cast<unsigned long>(sub));
    }
    return true;
}

bool QueryTokenGroups(std::vector<Sid>& groups) {
    {
        std::lock_guard<std::mutex> guard(OverrideLock());
        if (Override()) {
            groups = *Override();
            return true;
        }
    }
    // getgroups with a zero size returns the count; the second call fills the list.
    const int count = getgroups(0, nullptr);
    if (count < 0) return false;
    std::vector<gid_t> ids(static_cast<size_t>(count));
    if (getgroups(count, ids.data()) < 0) return false;
    const gid_t primary = getegid();
    // getgroups need not include the effective group id, so it is put first when absent.
    bool hasPrimary = false;
    for (gid_t id : ids) hasPrimary = hasPrimary || id == primary;
    if (!hasPrimary) ids.insert(ids.begin(), primary);

    // The failures above leave the caller's vector untouched; it is cleared only now.
    groups.clear();
    bool administrator = geteuid() == 0;
    for (gid_t id : ids) {
        groups.push_back(MakeSid(22, {2, static_cast<uint32_t>(id)}));
        administrator = administrator || IsAdministratorGroup(id);
    }
    // Appended once at the end, however many groups matched.
    if (administrator) groups.push_back(MakeSid(5, {32, 544}));
    return true;
}

void SetTokenGroupsOverride(std::optional<std::vector<Sid>> groups) {
    std::lock_guard<std::mutex> guard(OverrideLock());
    Override() = std::move(groups);
}
