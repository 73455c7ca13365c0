/*
 * Builds signed installer downloads for the tests from PEM key files in a folder set at build
 * time. A signed download is the installer bytes, then the version as four bytes, then an Ed25519
 * signature over both, then a marker. The older form signs the installer bytes alone and ends in a
 * different fixed marker.
 */
#include "TestKeys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "net/InstallerSignature.h"

namespace {

std::string KeyFile(TestKey key, bool isPublic) {
    // Trusted selects the test signing key, and any other value selects the second key.
    std::string name = key == TestKey::Trusted ? "test-signing-key" : "other-signing-key";
    return std::string(KESTROVA_TEST_KEYS_DIR) + "/" + name + (isPublic ? ".pub.pem" : ".pem");
}

// With a null digest, EVP_DigestSign signs the whole message in one Ed25519 pass. A missing file,
// an unreadable key, a signing error or a signature length other than kInstallerSignatureSize
// throws. Both OpenSSL objects are freed before the check.
std::string Ed25519Signature(const std::string& bytes, TestKey key) {
    FILE* file = std::fopen(KeyFile(key, false).c_str(), "r");
    if (!file) throw std::runtime_error("no test signing key");
    EVP_PKEY* privateKey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char signature[kInstallerSignatureSize];
    size_t length = sizeof signature;
    const bool signedOk =
        privateKey && context &&
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, privateKey) == 1 &&
        EVP_DigestSign(context, signature, &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(privateKey);
    if (!signedOk || length != kInstallerSignatureSize) throw std::runtime_error("signing failed");
    return std::string(reinterpret_cast<const char*>(signature), length);
}

}  // namespace

std::string TestPublicKeyPem(TestKey key) {
    std::ifstream in(KeyFile(key, true), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SignedInstaller(const std::string& installer, TestKey key, uint32_t version) {
    std::string signedPart = installer;
    // Appends the version least significant byte first; for example, 1310 (0x51E) becomes 1E 05 00
    // 00.
    for (int shift = 0; shift < 32; shift += 8) {
        signedPart += static_cast<char>((version >> shift) & 0xFF);
    }
    return signedPart + Ed25519Signature(signedPart, key) + std::string(kInstallerSignatureMarker);
}

std::string SignedInstallerWithoutVersion(const std::string& installer) {
    return installer + Ed25519Signature(installer, TestKey::Trusted) + "KVSIGED1";
}
