#pragma once

#include <string>

// The test key pair in tests/net/keys (and a second one that the programs never trust), and
// signing as `make installer` signs: the bytes, their Ed25519 signature, the marker.

enum class TestKey { Trusted, Other };

std::string TestPublicKeyPem(TestKey key = TestKey::Trusted);
std::string SignedInstaller(const std::string& installer, TestKey key = TestKey::Trusted);
