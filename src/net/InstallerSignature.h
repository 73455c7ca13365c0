#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The installer travels signed: the download is the installer's exact bytes, its version number
// (4 bytes, little-endian), the Ed25519 signature over both (64 bytes) and the marker
// "KVSIGED2". The version is signed with the bytes, so that an older release cannot be passed off
// as a newer one. The installer stays runnable with its trailer (its extraction tolerates exactly
// this trailer), and what the updater runs is the signed installer alone.

inline constexpr size_t kInstallerVersionSize = 4;
inline constexpr size_t kInstallerSignatureSize = 64;
inline constexpr std::string_view kInstallerSignatureMarker = "KVSIGED2";
inline constexpr size_t kInstallerTrailerSize =
    kInstallerVersionSize + kInstallerSignatureSize + kInstallerSignatureMarker.size();

enum class SignatureCheck {
    Verified,      // installer holds the signed bytes, version their signed version
    NoKey,         // no usable public key: every download is refused
    Unsigned,      // no trailer of this form (also the earlier trailer without a version)
    BadSignature,  // a trailer whose signature does not verify (wrong key, changed bytes)
};

// Whether the key (PEM, "-----BEGIN PUBLIC KEY-----") is an Ed25519 public key that can check a
// download.
[[nodiscard]] bool IsUsablePublicKey(std::string_view publicKeyPem);

// Checks a download against a public key. On Verified, installer views the signed installer
// within download and version holds its signed version number; otherwise they are empty and 0.
SignatureCheck VerifySignedInstaller(std::string_view download, std::string_view publicKeyPem,
                                     std::string_view& installer, uint32_t& version);

// The project's public key built into this program (PEM); empty when it was built without one.
std::string_view UpdatePublicKey();
