/*
 * Runs AES-256-XTS over runs of sectors with OpenSSL, one cipher context per call that is keyed
 * once, after which only the tweak changes from sector to sector.
 */
#include "SectorCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

}  // namespace

void CSectorCipher::Wipe() {
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

int CSectorCipher::Crypt(const uint8_t* in, uint8_t* out, uint64_t firstSector, size_t count,
                         bool encrypt) const {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_xts(), nullptr, m_key.data(), nullptr,
                                  encrypt ? 1 : 0) != 1)
        return -EIO;
    for (size_t i = 0; i < count; ++i) {
        uint8_t tweak[16] = {};
        const uint64_t sector = firstSector + i;
        // For example, sector 5 gives a tweak of 05 followed by fifteen zero bytes.
        std::memcpy(tweak, &sector, sizeof sector);  // little-endian sector number
        const uint8_t* from = in + i * kSectorSize;
        uint8_t* to = out + i * kSectorSize;
        // A sector never written (the container is sparse) reads as zeros, as a new disk does.
        if (!encrypt && from[0] == 0 && std::memcmp(from, from + 1, kSectorSize - 1) == 0) {
            if (to != from) std::memset(to, 0, kSectorSize);
            continue;
        }
        int n = 0;
        // A null cipher and key with -1 keep the key and the direction and set only the new tweak.
        if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, tweak, -1) != 1 ||
            EVP_CipherUpdate(ctx.get(), to, &n, from, kSectorSize) != 1)
            return -EIO;
    }
    return 0;
}
