#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The virtual-disk driver's control interface, in one place for the manager and the driver
// stand-in: device names, control codes, and the byte layout of the open request and the query
// reply (little-endian, travelling unchanged on the device protocol).

inline constexpr const char16_t* kDeviceNameFormat = u"\\Device\\tessdrv\\tessdrv%u";
inline constexpr unsigned kDeviceCount = 26;  // tessdrv0 (A) to tessdrv25 (Z)

// The driver's own codes (buffered, device type 0x8000).
inline constexpr uint32_t IOCTL_VDISK_OPEN_FILE = 0x8000E000;
inline constexpr uint32_t IOCTL_VDISK_CLOSE_FILE = 0x8000E004;
inline constexpr uint32_t IOCTL_VDISK_QUERY_FILE = 0x80006008;

// Standard volume and disk controls sent to the same volume.
inline constexpr uint32_t FSCTL_LOCK_VOLUME = 0x00090018;
inline constexpr uint32_t FSCTL_UNLOCK_VOLUME = 0x0009001C;
inline constexpr uint32_t FSCTL_DISMOUNT_VOLUME = 0x00090020;
inline constexpr uint32_t IOCTL_DISK_GET_PARTITION_INFO = 0x00074004;

// Codes 0x80010000 to 0x8001FFFF are the stand-in's private requests (the formatter's sector
// pass, mounting a freshly formatted volume, a password change).
inline constexpr uint32_t kPrivateCodeFirst = 0x80010000;
inline constexpr uint32_t kPrivateCodeLast = 0x8001FFFF;

// The formatter's requests. Prepare unmounts the volume (refused with 5 while it is in use) and,
// when its one input byte is 1, writes every sector of the volume as encrypted zeros, sending
// progress frames. Mount mounts the file system the formatter has written.
inline constexpr uint32_t kIoctlTessPrepareFormat = 0x80010000;
inline constexpr uint32_t kIoctlTessMountVolume = 0x80010004;
// Sent on a handle before the open request: whom the next volume opened through this handle
// belongs to, and the box's name for its folder below /media/<person>. Input: uid and gid (uint32
// each), the lengths of the person's and the box's name (uint16 each), then both names in UTF-8.
// An open without it gives the volume to root.
inline constexpr uint32_t kIoctlTessSetOwner = 0x80010008;
inline constexpr size_t kOwnerInfoFixedLength = 12;
inline constexpr size_t kOwnerNameMaxLength = 1024;  // each name, in bytes
// The folder in which the attached volume is shown to its person (/media/<person>/<box>), as a
// host path in UTF-8 without terminator; empty while it is shown nowhere.
inline constexpr uint32_t kIoctlTessQueryShownFolder = 0x8001000C;
// Changes the password of a container that no device has attached, sent to a free device. Input:
// the new password's key field (32 bytes, as in the open request), the new check block (64
// bytes), then the open request with the old password. The driver unwraps the volume key with the
// old key fields and writes both header copies (below) wrapped under the new ones. Status 5 when
// the old key fields open neither copy, 32 while the container is attached.
inline constexpr uint32_t kIoctlTessChangePassword = 0x80010010;
inline constexpr size_t kChangeNewPasswordOffset = 0;
inline constexpr size_t kChangeCheckBlockOffset = 32;
inline constexpr size_t kChangeCheckBlockSize = 64;
inline constexpr size_t kChangeOpenInfoOffset = 96;

// A container's first 512 bytes (the driver's header, then the check block at 448) have a
// second copy at 524288, inside the first MiB that holds no volume data. The driver writes every
// copy itself, the backup first: a copy that a crash tore is never the only one.
inline constexpr size_t kHeaderCopySize = 512;
inline constexpr uint64_t kPrimaryHeaderOffset = 0;
inline constexpr uint64_t kBackupHeaderOffset = 524288;

// The decrypted disk of an attached device: <device folder>/raw/disk, root's alone.
inline constexpr const char* kRawDiskRelativePath = "raw/disk";
// While no file system is mounted on a device's volume/, an empty read-only file system of this
// source name lies there instead, so that nothing written to the drive reaches the host's disk.
inline constexpr const char* kEmptyVolumeSource = "tessdrv-empty";

// VDISK_OPEN_FILE_INFO; the query returns the same layout.
inline constexpr size_t kKeyFieldSize = 32;
inline constexpr size_t kOpenInfoKeyTagOffset = 0;
inline constexpr size_t kOpenInfoPasswordOffset = 32;
inline constexpr size_t kOpenInfoSizeOffset = 64;        // uint64 container size in bytes
inline constexpr size_t kOpenInfoNameLengthOffset = 74;  // uint16 name length, NUL not counted
inline constexpr size_t kOpenInfoNameOffset = 76;        // "\??\" + ANSI path + NUL
inline constexpr size_t kOpenInfoFixedLength = 79;       // input length = name length + 79
inline constexpr const char* kNtNamePrefix = "\\??\\";

inline constexpr size_t kQueryReplySize = 340;
// A reply of this many bytes or fewer means that nothing is attached.
inline constexpr size_t kQueryNothingAttached = 79;
// The longest name a query reply can carry with its terminator.
inline constexpr size_t kMaxAttachedNameLength = kQueryReplySize - kOpenInfoNameOffset - 1;

// PARTITION_INFORMATION: 32 bytes, the partition type at 24.
inline constexpr size_t kPartitionInfoSize = 32;
inline constexpr size_t kPartitionTypeOffset = 24;
inline constexpr uint8_t kPartitionTypeNtfs = 0x07;
inline constexpr uint8_t kPartitionTypeLinux = 0x83;

// The driver's header in a container's first 448 bytes opens with its magic, layout version and
// key derivation (uint32 each), so that the manager can tell a container from any other file
// without a password. Bytes 448 to 511 are the manager's check block.
inline constexpr size_t kDriverHeaderSize = 448;
inline constexpr char kDriverHeaderMagic[8] = {'K', 'V', 'A', 'D', 'R', 'V', '0', '1'};
inline constexpr size_t kDriverHeaderVersionOffset = 8;
inline constexpr uint32_t kDriverHeaderVersion = 1;
inline constexpr size_t kDriverHeaderKdfOffset = 12;
inline constexpr uint32_t kDriverHeaderKdfScrypt = 1;

// A header of the driver's by its magic, version and key derivation; not whether a key opens it.
inline bool IsDriverHeader(const uint8_t* header) {
    auto field = [header](size_t offset) {
        uint32_t value;
        std::memcpy(&value, header + offset, sizeof value);
        return value;
    };
    return std::memcmp(header, kDriverHeaderMagic, sizeof kDriverHeaderMagic) == 0 &&
           field(kDriverHeaderVersionOffset) == kDriverHeaderVersion &&
           field(kDriverHeaderKdfOffset) == kDriverHeaderKdfScrypt;
}

// All zeros: the header of a container the driver has never opened.
inline bool IsBlankDriverHeader(const uint8_t* header) {
    return std::all_of(header, header + kDriverHeaderSize, [](uint8_t b) { return b == 0; });
}
