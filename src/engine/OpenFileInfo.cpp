/*
 * Lays out the byte requests sent to the volume driver. The open request holds the key tag,
 * password, container size and prefixed ANSI path. The owner request holds ids and two names. The
 * password change request is a fixed prefix with the new key field and check block, followed by a
 * complete open request built with the old password. Each buffer starts zero-filled, so unused
 * field bytes are zeros.
 */
#include "engine/OpenFileInfo.h"

#include <cstring>
#include <string>

#include "platform/SecureWipe.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"

std::vector<uint8_t> BuildOpenFileInfo(std::u16string_view keyTag, std::u16string_view password,
                                       uint64_t sizeBytes, std::u16string_view path) {
    std::string ansiTag = ToAnsi(keyTag);
    std::string ansiPassword = ToAnsi(password);
    // The tag is cut one byte short of its field so the zero fill leaves a terminator; the
    // password may fill its whole field unterminated.
    const std::string_view tag = CutAtCharBoundary(ansiTag, kKeyFieldSize - 1);
    const std::string_view pass = CutAtCharBoundary(ansiPassword, kKeyFieldSize);
    std::string name = kNtNamePrefix + ToAnsi(path);
    // The length travels in 16 bits; a Windows path never comes near it.
    if (name.size() > 0xFFFF) name.resize(0xFFFF);
    const uint16_t nameLength = static_cast<uint16_t>(name.size());

    std::vector<uint8_t> info(nameLength + kOpenInfoFixedLength, 0);
    std::memcpy(info.data() + kOpenInfoKeyTagOffset, tag.data(), tag.size());
    std::memcpy(info.data() + kOpenInfoPasswordOffset, pass.data(), pass.size());
    // The size goes low byte first: 1 MiB (0x100000) is stored as 00 00 10 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) info[kOpenInfoSizeOffset + i] = uint8_t(sizeBytes >> (8 * i));
    // The name length takes two bytes, low first: 300 gives 0x2C then 0x01.
    info[kOpenInfoNameLengthOffset] = uint8_t(nameLength);
    info[kOpenInfoNameLengthOffset + 1] = uint8_t(nameLength >> 8);
    std::memcpy(info.data() + kOpenInfoNameOffset, name.data(), nameLength);
    // Only the ANSI copies are wiped; the returned buffer still holds both key fields.
    SecureWipe(ansiTag);
    SecureWipe(ansiPassword);
    return info;
}

std::vector<uint8_t> BuildOwnerInfo(uint32_t uid, uint32_t gid, std::string_view person,
                                    std::u16string_view boxName) {
    const std::string utf8Box = Utf8FromText(boxName);
    const std::string_view name = CutAtCharBoundary(person, kOwnerNameMaxLength);
    const std::string_view box = CutAtCharBoundary(utf8Box, kOwnerNameMaxLength);
    std::vector<uint8_t> info(kOwnerInfoFixedLength + name.size() + box.size(), 0);
    const auto nameLength = static_cast<uint16_t>(name.size());
    const auto boxLength = static_cast<uint16_t>(box.size());
    // Ids and lengths are copied in host byte order: uid at 0, gid at 4, name length at 8 and box
    // length at 10; the names follow with no terminators.
    std::memcpy(info.data(), &uid, 4);
    std::memcpy(info.data() + 4, &gid, 4);
    std::memcpy(info.data() + 8, &nameLength, 2);
    std::memcpy(info.data() + 10, &boxLength, 2);
    std::memcpy(info.data() + kOwnerInfoFixedLength, name.data(), name.size());
    std::memcpy(info.data() + kOwnerInfoFixedLength + name.size(), box.data(), box.size());
    return info;
}

std::vector<uint8_t> BuildChangePasswordRequest(std::u16string_view keyTag,
                                                std::u16string_view oldPassword,
                                                std::u16string_view newPassword,
                                                const CheckBlock& newCheckBlock, uint64_t sizeBytes,
                                                std::u16string_view path) {
    std::vector<uint8_t> request(kChangeOpenInfoOffset, 0);
    std::string ansiPassword = ToAnsi(newPassword);
    const std::string_view pass = CutAtCharBoundary(ansiPassword, kKeyFieldSize);
    std::memcpy(request.data() + kChangeNewPasswordOffset, pass.data(), pass.size());
    static_assert(kChangeCheckBlockSize == kCheckBlockSize);
    std::memcpy(request.data() + kChangeCheckBlockOffset, newCheckBlock.data(),
                newCheckBlock.size());
    // The old password enters the request only through this nested open request, which is wiped
    // once it is copied.
    std::vector<uint8_t> open = BuildOpenFileInfo(keyTag, oldPassword, sizeBytes, path);
    request.insert(request.end(), open.begin(), open.end());
    SecureWipe(open);
    SecureWipe(ansiPassword);
    return request;
}
