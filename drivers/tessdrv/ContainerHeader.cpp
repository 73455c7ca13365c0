#include "ContainerHeader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

#include "platform/WinError.h"

namespace {

// The fields that tell the driver's header from other bytes are shared with the manager.
constexpr const auto& kMagic = kDriverHeaderMagic;
constexpr uint32_t kVersion = kDriverHeaderVersion;
constexpr uint32_t kKdfScrypt = kDriverHeaderKdfScrypt;
constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = kDriverHeaderVersionOffset;
constexpr size_t kKdfOffset = kDriverHeaderKdfOffset;
constexpr size_t kLogNOffset = 16;
constexpr size_t kROffset = 20;
constexpr size_t kPOffset = 24;
constexpr size_t kSaltOffset = 28;
constexpr size_t kSaltSize = 32;
constexpr size_t kNonceOffset = 60;
constexpr size_t kNonceSize = 12;
constexpr size_t kWrappedKeyOffset = 72;  // everything before it is authenticated as well
constexpr size_t kWrappedKeySize = 64;
constexpr size_t kTagOffset = 136;
constexpr size_t kTagSize = 16;
static_assert(kWrappedKeySize == std::tuple_size_v<VolumeKey>);
static_assert(kTagOffset + kTagSize <= kHeaderSize);

// scrypt with N = 2^14, r = 8: 16 MiB and well under a tenth of a second per open. A dearer
// setting would buy nothing: the manager's check block in the same container already verifies
// a password with one MD5 compression. A header must carry exactly these: the cost comes from
// the container, and one crafted to ask for more would hold the daemon for seconds and
// gigabytes before the wrap could fail.
constexpr uint32_t kLogN = 14;
constexpr uint32_t kR = 8;
constexpr uint32_t kP = 1;

uint32_t GetU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void PutU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The wrapping key from the two key fields as they travel, with the header's salt.
bool DeriveWrapKey(const uint8_t* header, const KeyField& keyTag, const KeyField& password,
                   uint8_t (&key)[32]) {
    uint8_t secret[64];
    std::memcpy(secret, keyTag.data(), 32);
    std::memcpy(secret + 32, password.data(), 32);
    constexpr uint64_t kMaxMemory = 130ull * kR * (1ull << kLogN) * kP + (1u << 20);
    const int ok =
        EVP_PBE_scrypt(reinterpret_cast<const char*>(secret), sizeof secret, header + kSaltOffset,
                       kSaltSize, 1ull << kLogN, kR, kP, kMaxMemory, key, sizeof key);
    OPENSSL_cleanse(secret, sizeof secret);
    return ok == 1;
}

bool WrapKey(uint8_t* header, const uint8_t (&wrapKey)[32], const uint8_t* volumeKey) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    return ctx &&
           EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, wrapKey,
                              header + kNonceOffset) == 1 &&
           EVP_EncryptUpdate(ctx.get(), nullptr, &n, header, kWrappedKeyOffset) == 1 &&
           EVP_EncryptUpdate(ctx.get(), header + kWrappedKeyOffset, &n, volumeKey,
                             kWrappedKeySize) == 1 &&
           EVP_EncryptFinal_ex(ctx.get(), header + kWrappedKeyOffset + n, &n) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, header + kTagOffset) == 1;
}

bool UnwrapKey(const uint8_t* header, const uint8_t (&wrapKey)[32], uint8_t* volumeKey) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    uint8_t tag[kTagSize];
    std::memcpy(tag, header + kTagOffset, kTagSize);
    int n = 0;
    return ctx &&
           EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, wrapKey,
                              header + kNonceOffset) == 1 &&
           EVP_DecryptUpdate(ctx.get(), nullptr, &n, header, kWrappedKeyOffset) == 1 &&
           EVP_DecryptUpdate(ctx.get(), volumeKey, &n, header + kWrappedKeyOffset,
                             kWrappedKeySize) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), volumeKey + n, &n) == 1;
}

}  // namespace

bool IsBlankHeader(const HeaderBytes& header) {
    return IsBlankDriverHeader(header.data());
}

bool LayOutHeader(HeaderBytes& header) {
    header.fill(0);
    std::memcpy(header.data() + kMagicOffset, kMagic, sizeof kMagic);
    PutU32(header.data() + kVersionOffset, kVersion);
    PutU32(header.data() + kKdfOffset, kKdfScrypt);
    PutU32(header.data() + kLogNOffset, kLogN);
    PutU32(header.data() + kROffset, kR);
    PutU32(header.data() + kPOffset, kP);
    return RAND_bytes(header.data() + kSaltOffset, kSaltSize) == 1 &&
           RAND_bytes(header.data() + kNonceOffset, kNonceSize) == 1;
}

bool MakeFreshHeader(HeaderBytes& header, VolumeKey& volumeKey) {
    return LayOutHeader(header) && RAND_priv_bytes(volumeKey.data(), volumeKey.size()) == 1;
}

bool SealHeader(HeaderBytes& header, const KeyField& keyTag, const KeyField& password,
                const VolumeKey& volumeKey) {
    uint8_t key[32];
    const bool sealed = DeriveWrapKey(header.data(), keyTag, password, key) &&
                        WrapKey(header.data(), key, volumeKey.data());
    OPENSSL_cleanse(key, sizeof key);
    return sealed;
}

uint32_t UnsealHeader(const HeaderBytes& header, const KeyField& keyTag, const KeyField& password,
                      VolumeKey& volumeKey) {
    if (!IsDriverHeader(header.data())) return kErrorInvalidParameter;
    if (GetU32(header.data() + kLogNOffset) != kLogN || GetU32(header.data() + kROffset) != kR ||
        GetU32(header.data() + kPOffset) != kP)
        return kErrorFileCorrupt;
    uint8_t key[32];
    uint32_t result = 0;
    if (!DeriveWrapKey(header.data(), keyTag, password, key) ||
        !UnwrapKey(header.data(), key, volumeKey.data()))
        result = kErrorAccessDenied;  // the key fields do not open this container
    OPENSSL_cleanse(key, sizeof key);
    if (result != 0) OPENSSL_cleanse(volumeKey.data(), volumeKey.size());
    return result;
}
