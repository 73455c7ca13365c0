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

// Whether the file at `path` is recognisably a box's container, without a password: a regular
// file reached without a final link, whose first bytes hold the driver's header (or the blank one
// of a container never opened) and a check block of 64 lower-case hexadecimal characters.
[[nodiscard]] bool IsKestrovaContainer(std::u16string_view path);

// Removes the container at `path` only when it is recognisably one; the file checked is the file
// removed, whatever happens to the names on its way meanwhile. False when nothing was removed.
[[nodiscard]] bool DeleteContainerFile(std::u16string_view path);
