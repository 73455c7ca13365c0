/*
 * Zeroes a secret's bytes with explicit_bzero; a null pointer or zero size does nothing.
 */
#include "platform/SecureWipe.h"

#include <string.h>

void SecureWipe(void* data, size_t size) {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}
