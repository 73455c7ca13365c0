#pragma once

#include <cstdint>
#include <string>

#include "net/UpdateExchange.h"

// The test key pair in tests/net/keys (and a second one that the programs never trust), and
// signing as `make installer` signs: the bytes, their version, the Ed25519 signature over both,
// the marker.

enum class TestKey { Trusted, Other };

// A release newer than this build, as a download must be to be run.
inline constexpr uint32_t kNewerTestVersion = kProgramVersionNumber + 1;

std::string TestPublicKeyPem(TestKey key = TestKey::Trusted);
std::string SignedInstaller(const std::string& installer, TestKey key = TestKey::Trusted,
                            uint32_t version = kNewerTestVersion);
// The earlier form, whose signature covered the bytes alone (marker "KVSIGED1"): what an older
// release in the field carries.
std::string SignedInstallerWithoutVersion(const std::string& installer);
