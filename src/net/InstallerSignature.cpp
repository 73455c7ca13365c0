#include "net/InstallerSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using DigestPtr = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// Only an Ed25519 key counts: a key of another kind must not turn into another algorithm.
KeyPtr ReadEd25519Key(std::string_view pem) {
    if (pem.empty()) return nullptr;
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

}  // namespace

bool IsUsablePublicKey(std::string_view publicKeyPem) {
    return ReadEd25519Key(publicKeyPem) != nullptr;
}

SignatureCheck VerifySignedInstaller(std::string_view download, std::string_view publicKeyPem,
                                     std::string_view& installer, uint32_t& version) {
    installer = {};
    version = 0;
    const KeyPtr key = ReadEd25519Key(publicKeyPem);
    if (!key) return SignatureCheck::NoKey;
    if (download.size() <= kInstallerTrailerSize ||
        download.substr(download.size() - kInstallerSignatureMarker.size()) !=
            kInstallerSignatureMarker) {
        return SignatureCheck::Unsigned;
    }
    const size_t installerSize = download.size() - kInstallerTrailerSize;
    const std::string_view signedPart = download.substr(0, installerSize + kInstallerVersionSize);
    const std::string_view signature = download.substr(signedPart.size(), kInstallerSignatureSize);

    DigestPtr context(EVP_MD_CTX_new());
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(),
                         reinterpret_cast<const unsigned char*>(signedPart.data()),
                         signedPart.size()) != 1) {
        return SignatureCheck::BadSignature;
    }
    for (size_t i = 0; i < kInstallerVersionSize; ++i) {
        version |= uint32_t{static_cast<unsigned char>(signedPart[installerSize + i])} << (8 * i);
    }
    installer = signedPart.substr(0, installerSize);
    return SignatureCheck::Verified;
}
