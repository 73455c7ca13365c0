#pragma once

#include <cstdint>
#include <string>

// The fixed key string of every box: the first key field the driver receives and the source of
// the first half of the check block.
inline constexpr const char16_t* kSafeBoxKeyTag = u"Morvane";

// The record of one safe box; a plain value, copied freely (look-ups hand out copies).
struct SafeBox {
    std::u16string name;
    uint32_t sizeMB = 0;
    std::u16string path;
    std::u16string description;
    char16_t driveLetter = 0;  // preferred letter 'A'..'Z'; 0 chooses automatically
    std::u16string keyTag = kSafeBoxKeyTag;
    std::u16string password;  // only in copies a dialog fills, never in the catalogue
    int32_t valid = 0;        // the container file was found (or the box was just added)
    int32_t mounted = 0;
    char16_t mountedLetter = 0;

    bool operator==(const SafeBox&) const = default;
};
