#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SafeBox.h"

// The catalogue file's element tree, read and written with pugixml:
// Root / kv_list / LoadOnStart, UpgradeMode, DefaultDataPath, then one "kestrova" per box with
// name, size, driver, path, description. Every value is the element's text.

// The catalogue holds the paths of the user's boxes: keep it to its owner.
inline constexpr uint32_t kCatalogueFileMode = 0600;

struct CatalogueContent {
    int32_t loadOnStart = 0;
    int32_t upgradeMode = 0;
    std::u16string defaultDataPath;
    std::vector<SafeBox> boxes;  // every box element, in document order, nothing checked
};

// The largest catalogue file read or written: four boxes take a few KiB. Anything larger, and
// anything but a regular file, counts as a catalogue that cannot be loaded.
inline constexpr uint64_t kMaxCatalogueFileBytes = 1024 * 1024;

// False when the file is missing, unreadable, not a regular file (a link, a FIFO), larger than
// kMaxCatalogueFileBytes or not well-formed.
[[nodiscard]] bool ReadCatalogueFile(std::u16string_view windowsPath, CatalogueContent& content);
// The file's bytes: no declaration, one element per line, tab-indented, UTF-8 without BOM.
std::string WriteCatalogueText(const CatalogueContent& content);

// Integer text as _wtoi reads it: leading white space, an optional sign, digits up to the first
// other character; no digits give 0, overflow gives INT_MAX or INT_MIN.
int32_t ParseIntLikeWtoi(std::u16string_view text);
