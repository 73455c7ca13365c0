/*
 * Turns the bytes a client sends for an open, an owner or a password change into structs, checking
 * every length against the input before copying a field, and wipes the key fields when those
 * structs are destroyed. ParseChangePasswordRequest checks its fixed front part and hands the rest
 * to ParseOpenRequest, so both answer malformed input with the same Windows error codes.
 */
#include "OpenRequest.h"

#include <openssl/crypto.h>

#include <cstring>

#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

// OPENSSL_cleanse is used because a plain memset of memory about to be freed may be dropped by the
// compiler.
OpenRequest::~OpenRequest() {
    OPENSSL_cleanse(keyTag.data(), keyTag.size());
    OPENSSL_cleanse(password.data(), password.size());
}

uint32_t ParseOpenRequest(const uint8_t* bytes, size_t length, OpenRequest& request) {
    // The name's terminator must lie inside the input; callers send name length + 79 bytes.
    if (!bytes || length < kOpenInfoNameOffset + 1) return kErrorInvalidParameter;
    uint16_t nameLength = 0;
    std::memcpy(&nameLength, bytes + kOpenInfoNameLengthOffset, sizeof nameLength);
    // The sum is taken in size_t, so a 16-bit length near 65535 cannot wrap; a name of 10 bytes
    // needs at least kOpenInfoNameOffset + 11 bytes of input.
    if (size_t{nameLength} + kOpenInfoNameOffset + 1 > length) return kErrorInvalidParameter;
    const char* name = reinterpret_cast<const char*>(bytes + kOpenInfoNameOffset);
    // The terminator must sit exactly at nameLength and no NUL may come before it, so the stored
    // string is the same name that a C string read would see.
    if (name[nameLength] != '\0' || std::memchr(name, '\0', nameLength) != nullptr)
        return kErrorInvalidParameter;
    const size_t prefixLength = std::strlen(kNtNamePrefix);
    // The name must hold the prefix and at least one character after it.
    if (nameLength <= prefixLength || std::memcmp(name, kNtNamePrefix, prefixLength) != 0)
        return kErrorInvalidParameter;
    // A box whose name a query could not return would be lost to a restarted manager.
    if (nameLength > kMaxAttachedNameLength) return kErrorFilenameExcedRange;

    std::memcpy(request.keyTag.data(), bytes + kOpenInfoKeyTagOffset, kKeyFieldSize);
    std::memcpy(request.password.data(), bytes + kOpenInfoPasswordOffset, kKeyFieldSize);
    std::memcpy(&request.containerSize, bytes + kOpenInfoSizeOffset, sizeof request.containerSize);
    request.name.assign(name, nameLength);
    return 0;
}

uint32_t ParseOwnerRequest(const uint8_t* bytes, size_t length, OwnerRequest& request) {
    if (!bytes || length < kOwnerInfoFixedLength) return kErrorInvalidParameter;
    uint16_t personLength = 0, boxLength = 0;
    std::memcpy(&request.uid, bytes, sizeof request.uid);
    std::memcpy(&request.gid, bytes + 4, sizeof request.gid);
    std::memcpy(&personLength, bytes + 8, sizeof personLength);
    std::memcpy(&boxLength, bytes + 10, sizeof boxLength);
    // The lengths must add up to the input exactly: trailing bytes are refused as well as missing
    // ones.
    if (personLength > kOwnerNameMaxLength || boxLength > kOwnerNameMaxLength ||
        kOwnerInfoFixedLength + personLength + boxLength != length)
        return kErrorInvalidParameter;
    const char* names = reinterpret_cast<const char*>(bytes + kOwnerInfoFixedLength);
    // The two names lie back to back, so one search covers both.
    if (std::memchr(names, '\0', size_t{personLength} + boxLength) != nullptr)
        return kErrorInvalidParameter;
    request.person.assign(names, personLength);
    request.box.assign(names + personLength, boxLength);
    return 0;
}

ChangePasswordRequest::~ChangePasswordRequest() {
    OPENSSL_cleanse(newPassword.data(), newPassword.size());
}

uint32_t ParseChangePasswordRequest(const uint8_t* bytes, size_t length,
                                    ChangePasswordRequest& request) {
    static_assert(kChangeCheckBlockOffset + kChangeCheckBlockSize == kChangeOpenInfoOffset);
    if (!bytes || length < kChangeOpenInfoOffset) return kErrorInvalidParameter;
    // The length was already checked against kChangeOpenInfoOffset, so this subtraction cannot
    // underflow.
    if (const uint32_t rc = ParseOpenRequest(bytes + kChangeOpenInfoOffset,
                                             length - kChangeOpenInfoOffset, request.open))
        return rc;
    std::memcpy(request.newPassword.data(), bytes + kChangeNewPasswordOffset, kKeyFieldSize);
    std::memcpy(request.newCheckBlock.data(), bytes + kChangeCheckBlockOffset,
                kChangeCheckBlockSize);
    return 0;
}
