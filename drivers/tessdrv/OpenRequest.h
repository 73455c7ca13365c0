#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The open request as the driver takes it: every length checked before a byte is read, the
// key fields kept as the fixed 32-byte fields they travel in.
struct OpenRequest {
    std::array<uint8_t, 32> keyTag{};
    std::array<uint8_t, 32> password{};
    uint64_t containerSize = 0;
    std::string name;  // "\??\" + the container's Windows path, as received

    ~OpenRequest();  // wipes the key fields
};

// Windows error code: 0 when the bytes are a well-formed request whose name fits the query
// reply; 87 for anything malformed; 206 for a name too long to be found again by a query.
uint32_t ParseOpenRequest(const uint8_t* bytes, size_t length, OpenRequest& request);

// Whom a volume belongs to (kIoctlTessSetOwner): the person's ids and name, and the box's name.
struct OwnerRequest {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string person;
    std::string box;
};

// Windows error code: 0 for a well-formed request, 87 for anything else (lengths that do not add
// up to the input, a name over kOwnerNameMaxLength bytes or holding a NUL).
uint32_t ParseOwnerRequest(const uint8_t* bytes, size_t length, OwnerRequest& request);

// The password change request: the new password's key field and check block in front of an open
// request that carries the old password.
struct ChangePasswordRequest {
    OpenRequest open;
    std::array<uint8_t, 32> newPassword{};
    std::array<uint8_t, 64> newCheckBlock{};

    ~ChangePasswordRequest();  // wipes the new key field
};

// Windows error code as ParseOpenRequest's; 87 also when the fixed part in front is cut short.
uint32_t ParseChangePasswordRequest(const uint8_t* bytes, size_t length,
                                    ChangePasswordRequest& request);
