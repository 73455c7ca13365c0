#pragma once

#include <cstddef>
#include <string_view>

// The installer travels signed: the download is the installer's exact bytes followed by a
// trailer of the Ed25519 signature over them (64 bytes) and the marker "KVSIGED1". The
// installer stays runnable with its trailer (its extraction tolerates exactly this trailer), and
// what the updater runs is the signed part alone.

inline constexpr size_t kInstallerSignatureSize = 64;
inline constexpr std::string_view kInstallerSignatureMarker = "KVSIGED1";
inline constexpr size_t kInstallerTrailerSize =
    kInstallerSignatureSize + kInstallerSignatureMarker.size();

enum class SignatureCheck {
    Verified,      // installer holds the signed bytes
    NoKey,         // no usable public key: every download is refused
    Unsigned,      // no trailer
    BadSignature,  // a trailer whose signature does not verify (wrong key, changed bytes)
};

// Checks a download against a public key (PEM, "-----BEGIN PUBLIC KEY-----"). On Verified,
// installer views the signed part of download; otherwise it is empty.
SignatureCheck VerifySignedInstaller(std::string_view download, std::string_view publicKeyPem,
                                     std::string_view& installer);

// The project's public key built into this program (PEM); empty when it was built without one.
std::string_view UpdatePublicKey();
