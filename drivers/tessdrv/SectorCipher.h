#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The unit of the disk and of its cipher.
inline constexpr size_t kSectorSize = 4096;

// Two AES-256 keys, as XTS takes them.
using VolumeKey = std::array<uint8_t, 64>;

// AES-256-XTS over whole sectors, each under its own number as the tweak. The key is wiped
// when the cipher is.
class CSectorCipher {
public:
    CSectorCipher() = default;
    CSectorCipher(const CSectorCipher&) = delete;
    CSectorCipher& operator=(const CSectorCipher&) = delete;
    ~CSectorCipher() { Wipe(); }

    void SetKey(const VolumeKey& key) { m_key = key; }
    void Wipe();

    // Encrypts or decrypts count sectors from firstSector on; in place when in == out. A sector
    // of zeros decrypts to zeros (a sparse container reads as a new disk). 0 or -EIO.
    int Crypt(const uint8_t* in, uint8_t* out, uint64_t firstSector, size_t count,
              bool encrypt) const;

private:
    VolumeKey m_key{};
};
