#pragma once

#include <cstddef>

// Overwrites memory that held a secret (a password on its way to the driver) in a way the
// compiler cannot drop as a dead store.
void SecureWipe(void* data, size_t size);

// The bytes of a string or vector, its spare capacity not included.
template <typename Buffer>
void SecureWipe(Buffer& buffer) {
    SecureWipe(buffer.data(), buffer.size() * sizeof(*buffer.data()));
}
