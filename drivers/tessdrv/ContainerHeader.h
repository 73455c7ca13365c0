#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "SectorCipher.h"
#include "platform/VdiskInterface.h"

// The driver's header in the container's first 448 bytes: magic, version, the key derivation's
// parameters and salt, and the volume key wrapped (AES-256-GCM, the fields before it
// authenticated too) under a key derived with scrypt from the two key fields as they travel.
// Bytes 448 to 511 belong to the manager's check block and are never part of it.
inline constexpr size_t kHeaderSize = kDriverHeaderSize;
using HeaderBytes = std::array<uint8_t, kHeaderSize>;
using KeyField = std::array<uint8_t, 32>;

// True for a header of zeros, as the manager leaves a new container.
bool IsBlankHeader(const HeaderBytes& header);

// Lays out a fresh header: magic, version, cost, random salt and nonce, nothing wrapped yet;
// false when the random source fails. A password change wraps the old volume key into one.
bool LayOutHeader(HeaderBytes& header);

// A fresh header (LayOutHeader) and a new volume key; false when the random source fails.
bool MakeFreshHeader(HeaderBytes& header, VolumeKey& volumeKey);

// Wraps volumeKey into a fresh header under the key fields: the dear step of a new container.
bool SealHeader(HeaderBytes& header, const KeyField& keyTag, const KeyField& password,
                const VolumeKey& volumeKey);

// The volume key of a sealed header. Returns a Windows error code: 87 for a header that is not
// the driver's, 1392 for one whose key derivation is not the driver's (checked before any
// derivation), 5 when the key fields do not open it.
uint32_t UnsealHeader(const HeaderBytes& header, const KeyField& keyTag, const KeyField& password,
                      VolumeKey& volumeKey);
