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

// The owner request sent before the open (kIoctlTessSetOwner): whom the volume belongs to and the
// box's name. Names longer than the request allows are cut at a character boundary.
std::vector<uint8_t> BuildOwnerInfo(uint32_t uid, uint32_t gid, std::string_view person,
                                    std::u16string_view boxName);

// Builds the driver's password change request: the new password's key field (cut as above) and
// the new check block, then the open request with the old password. The caller wipes it too.
std::vector<uint8_t> BuildChangePasswordRequest(std::u16string_view keyTag,
                                                std::u16string_view oldPassword,
                                                std::u16string_view newPassword,
                                                const CheckBlock& newCheckBlock, uint64_t sizeBytes,
                                                std::u16string_view path);
