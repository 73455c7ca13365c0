#pragma once

#include <cstdint>
#include <string_view>

#include "engine/SafeBox.h"

inline constexpr uint64_t kBytesPerMB = 1048576;

// Creates the container of a box: `path`, exactly sizeMB MiB long and sparse (only the check
// block at 448 is written), mode 0600 because the check block is a fast password verifier.
// False on any failure, and when anything already exists at `path` (left as it is); a
// container that failed after its creation stays on disk.
[[nodiscard]] bool CreateContainerFile(const SafeBox& box);

// The length of a file in whole MiB, rounded down; 0 when it cannot be opened or is no regular
// file reached without a final link.
uint32_t GetContainerSizeMB(std::u16string_view path);
