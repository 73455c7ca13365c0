/*
 * Tests VerifySignedInstaller on downloads built by test helpers, which append a trailer to the
 * installer bytes; the 4-byte version is stored right after the installer. A verified download
 * yields a view into the checked buffer that covers only the installer, together with the signed
 * version. Each refused case leaves the view empty and the version 0. Incomplete or versionless
 * trailers give Unsigned, any changed or added byte gives BadSignature, and an unusable key gives
 * NoKey. The last test checks the key built into this test build.
 */
#include "net/InstallerSignature.h"

#include <gtest/gtest.h>

#include <string>

#include "TestKeys.h"

namespace {

std::string SampleInstaller() {
    std::string bytes = "#!/bin/sh\necho installer\n";
    // Since 7 and 256 share no factor, the bytes run through every value, zero included: i = 219
    // gives 1536, which is stored as 0.
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 7 + 3);
    return bytes;
}

TEST(InstallerSignature, SignedInstallerYieldsExactlyTheSignedBytesAndVersion) {
    const std::string installer = SampleInstaller();
    // Includes 0xFFFFFFFF, so the full 32-bit range must round-trip.
    for (const uint32_t version : {1u, 1301u, 0x01020304u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        const std::string download = SignedInstaller(installer, TestKey::Trusted, version);
        std::string_view verified;
        uint32_t signedVersion = 0;
        EXPECT_EQ(VerifySignedInstaller(download, TestPublicKeyPem(), verified, signedVersion),
                  SignatureCheck::Verified);
        EXPECT_EQ(verified, installer);
        EXPECT_EQ(verified.data(), download.data());  // a view of the very buffer that was checked
        EXPECT_EQ(signedVersion, version);
    }
    // Little-endian, as the signing script writes it.
    const std::string download = SignedInstaller("x", TestKey::Trusted, 0x01020304u);
    // The installer "x" is 1 byte long, so the version occupies offsets 1 to 4, lowest byte first.
    EXPECT_EQ(download.substr(1, 4), "\x04\x03\x02\x01");
}

TEST(InstallerSignature, RefusesEveryDownloadThatIsNotSignedByTheKey) {
    const std::string installer = SampleInstaller();
    const std::string signedDownload = SignedInstaller(installer);
    std::string tampered = signedDownload;
    tampered[100] ^= 1;
    std::string signatureChanged = signedDownload;
    // Offset size + 5 is the first byte after the 4-byte version.
    signatureChanged[installer.size() + 5] ^= 0x40;
    // The same installer with one more line: the signature was made over other bytes.
    std::string appended = signedDownload;
    // The inserted line lands between the installer and the trailer, so the trailer stays whole
    // but covers other bytes.
    appended.insert(installer.size(), "rm -rf /\n");
    // An older release given a newer version after it was signed.
    std::string versionRaised = SignedInstaller(installer, TestKey::Trusted, 1200);
    // Changes the version's second byte: 1200 is B0 04 00 00, and the change makes it 0x7FB0,
    // which is 32688.
    versionRaised[installer.size() + 1] = 0x7F;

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
        {"version raised", versionRaised, TestPublicKeyPem(), SignatureCheck::BadSignature},
        {"earlier trailer without a version", SignedInstallerWithoutVersion(installer),
         TestPublicKeyPem(), SignatureCheck::Unsigned},
        {"built without a key", signedDownload, "", SignatureCheck::NoKey},
        {"key not PEM", signedDownload, "not a key", SignatureCheck::NoKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set to non-empty values first, so each refusal is seen to clear both outputs.
        std::string_view verified = "left over";
        uint32_t version = 77;
        EXPECT_EQ(VerifySignedInstaller(c.download, c.key, verified, version), c.result);
        EXPECT_TRUE(verified.empty());
        EXPECT_EQ(version, 0u);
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
    uint32_t version = 0;
    EXPECT_EQ(VerifySignedInstaller(SignedInstaller("x"), rsaKey, verified, version),
              SignatureCheck::NoKey);
    // IsUsablePublicKey agrees with the NoKey result: it refuses this key and the empty string and
    // accepts the test key.
    EXPECT_FALSE(IsUsablePublicKey(rsaKey));
    EXPECT_FALSE(IsUsablePublicKey(""));
    EXPECT_TRUE(IsUsablePublicKey(TestPublicKeyPem()));
}

// This suite is a test build: the key built in is the test key.
TEST(InstallerSignature, BuiltInKeyIsTheBuildSetting) {
    // UpdatePublicKey gives the built-in key, which in this build must verify a download signed by
    // the test key.
    EXPECT_EQ(UpdatePublicKey(), TestPublicKeyPem());
    std::string_view verified;
    uint32_t version = 0;
    EXPECT_EQ(VerifySignedInstaller(SignedInstaller("x"), UpdatePublicKey(), verified, version),
              SignatureCheck::Verified);
}

}  // namespace
