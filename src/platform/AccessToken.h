#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A security identifier as the access token lists it.
struct Sid {
    uint8_t revision = 1;
    std::array<uint8_t, 6> authority{};  // big-endian, as stored in a SID
    std::vector<uint32_t> subAuthorities;
};

inline constexpr const char16_t* kAdministratorsSidText = u"S-1-5-32-544";

// The standard textual form: "S-1-", the authority (decimal when its two high bytes are zero,
// otherwise 0x and twelve hex digits), then "-" and each sub-authority in decimal. Fails on a SID
// of another revision or with more than 15 sub-authorities.
bool SidToText(const Sid& sid, std::u16string& text);

Sid MakeSid(uint64_t authority, std::vector<uint32_t> subAuthorities);

// The calling process's groups: S-1-22-2-<gid> for each group, and the Administrators SID when
// the user is root or in the group sudo, wheel or admin. False when the token cannot be read.
bool QueryTokenGroups(std::vector<Sid>& groups);

// The administrators' group that open boxes are shown to: the first of sudo, wheel and admin
// that exists, or the group id in $KESTROVA_ADMIN_GID (for tests on machines that lack them);
// nothing when there is none.
std::optional<uint32_t> AdministratorsGroupId();

// For tests: replaces the token's group list until reset with nothing.
void SetTokenGroupsOverride(std::optional<std::vector<Sid>> groups);
