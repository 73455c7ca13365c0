#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The password check block that a container carries at offset 448: two halves of 32 lower-case
// hexadecimal characters, from the key tag and from the password.

inline constexpr uint64_t kCheckBlockOffset = 448;
inline constexpr size_t kCheckBlockSize = 64;

using CheckBlock = std::array<char, kCheckBlockSize>;

// One MD5 compression (RFC 1321's block transformation, from the initial state) of the first
// 64 bytes of `bytes`, zero-filled, with no padding or length: not the MD5 digest of `bytes`.
std::string CheckHalf(std::string_view bytes);

// CheckHalf(keyTag) followed by CheckHalf(password); both already in the ANSI code page.
CheckBlock ComputeCheckBlock(std::string_view keyTag, std::string_view password);
