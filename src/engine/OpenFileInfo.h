#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/CheckBlock.h"

// Builds the driver's open request (VDISK_OPEN_FILE_INFO) for a container. Its length is the
// input length the request is sent with: name length + 79. The key fields are cut at a character
// boundary where their ANSI text is longer than the field (the key tag keeps its terminator).
// The request carries the password: the caller wipes it (SecureWipe) once it is sent.
std::vector<uint8_t> BuildOpenFileInfo(std::u16string_view keyTag, std::u16string_view password,
                                       uint64_t sizeBytes, std::u16string_view path);

// Builds the driver's password change request: the new password's key field (cut as above) and
// the new check block, then the open request with the old password. The caller wipes it too.
std::vector<uint8_t> BuildChangePasswordRequest(std::u16string_view keyTag,
                                                std::u16string_view oldPassword,
                                                std::u16string_view newPassword,
                                                const CheckBlock& newCheckBlock, uint64_t sizeBytes,
                                                std::u16string_view path);
