#include "net/InstallerSignature.h"

#include <gtest/gtest.h>

#include <string>

#include "TestKeys.h"

namespace {

std::string SampleInstaller() {
    std::string bytes = "#!/bin/sh\necho installer\n";
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 7 + 3);
    return bytes;
}

TEST(InstallerSignature, SignedInstallerYieldsExactlyTheSignedBytes) {
    const std::string installer = SampleInstaller();
    const std::string download = SignedInstaller(installer);
    std::string_view verified;
    EXPECT_EQ(VerifySignedInstaller(download, TestPublicKeyPem(), verified),
              SignatureCheck::Verified);
    EXPECT_EQ(verified, installer);
    EXPECT_EQ(verified.data(), download.data());  // a view of the very buffer that was checked
}

TEST(InstallerSignature, RefusesEveryDownloadThatIsNotSignedByTheKey) {
    const std::string installer = SampleInstaller();
    const std::string signedDownload = SignedInstaller(installer);
    std::string tampered = signedDownload;
    tampered[100] ^= 1;
    std::string signatureChanged = signedDownload;
    signatureChanged[installer.size() + 5] ^= 0x40;
    // The same installer with one more line: the signature was made over other bytes.
    std::string appended = signedDownload;
    appended.insert(installer.size(), "rm -rf /\n");

    struct Case {
        const char* name;
        std::string download;
        std::string key;
        SignatureCheck result;
    };
    const Case cases[] = {
        {"unsigned", installer, TestPublicKeyPem(), SignatureCheck::Unsigned},
        {"empty", "", TestPublicKeyPem(), SignatureCheck::Unsigned},
        {"only a trailer", signedDownload.substr(installer.size()), TestPublicKeyPem(),
         SignatureCheck::Unsigned},
        {"truncated", signedDownload.substr(0, signedDownload.size() - 1), TestPublicKeyPem(),
         SignatureCheck::Unsigned},
        {"cut in the middle", signedDownload.substr(0, installer.size() / 2), TestPublicKeyPem(),
         SignatureCheck::Unsigned},
        {"wrongly signed", SignedInstaller(installer, TestKey::Other), TestPublicKeyPem(),
         SignatureCheck::BadSignature},
        {"tampered", tampered, TestPublicKeyPem(), SignatureCheck::BadSignature},
        {"signature changed", signatureChanged, TestPublicKeyPem(), SignatureCheck::BadSignature},
        {"bytes added", appended, TestPublicKeyPem(), SignatureCheck::BadSignature},
        {"built without a key", signedDownload, "", SignatureCheck::NoKey},
        {"key not PEM", signedDownload, "not a key", SignatureCheck::NoKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view verified = "left over";
        EXPECT_EQ(VerifySignedInstaller(c.download, c.key, verified), c.result);
        EXPECT_TRUE(verified.empty());
    }
}

TEST(InstallerSignature, KeyOfAnotherKindIsNoKey) {
    // An RSA public key: the check must not fall back to another algorithm.
    const std::string rsaKey =
        "-----BEGIN PUBLIC KEY-----\n"
        "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAMT+pX5a/UdEd6ayHexHACVyNHn/UhGJ\n"
        "YCK802LGtZG7m0be/XcgEu9v5A4UhGt8kEMCScI9q7pAp9PJN+3kR0ECAwEAAQ==\n"
        "-----END PUBLIC KEY-----\n";
    std::string_view verified;
    EXPECT_EQ(VerifySignedInstaller(SignedInstaller("x"), rsaKey, verified), SignatureCheck::NoKey);
}

// This suite is a test build: the key built in is the test key.
TEST(InstallerSignature, BuiltInKeyIsTheBuildSetting) {
    EXPECT_EQ(UpdatePublicKey(), TestPublicKeyPem());
    std::string_view verified;
    EXPECT_EQ(VerifySignedInstaller(SignedInstaller("x"), UpdatePublicKey(), verified),
              SignatureCheck::Verified);
}

}  // namespace
