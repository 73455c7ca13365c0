/*
 * Finds drive letters by trying to open each volume from C or D up to Z. For a volume that opens,
 * device controls ask its driver which container it shows, where it shows it on the host and its
 * partition type. Every query opens its own volume handle, so the functions need no order between
 * them.
 */
#include "engine/DriveLetters.h"

#include <cstring>

#include "platform/DeviceControl.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/Volume.h"

char16_t PickFreeDriveLetter() {
    // Searching downward hands out the highest free letter first; when D..Z are all taken, the
    // loop ends after D and 0 is returned.
    for (char16_t letter = u'Z'; letter >= u'D'; --letter)
        if (!VolumeOpens(letter)) return letter;
    return 0;
}

std::vector<char16_t> ListFreeDriveLetters() {
    std::vector<char16_t> letters;
    for (char16_t letter = u'D'; letter <= u'Z'; ++letter)
        if (!VolumeOpens(letter)) letters.push_back(letter);
    return letters;
}

std::vector<char16_t> ListUsedDriveLetters() {
    std::vector<char16_t> letters;
    for (char16_t letter = u'C'; letter <= u'Z'; ++letter)
        if (VolumeOpens(letter)) letters.push_back(letter);
    return letters;
}

bool QueryAttachedFile(char16_t letter, QueryReply& reply) {
    CVolumeHandle volume;
    if (volume.Open(letter, VolumeAccess::Read) != 0) return false;
    uint32_t returned = 0;
    const uint32_t error = volume.Control(IOCTL_VDISK_QUERY_FILE, nullptr, 0, reply.data(),
                                          uint32_t(reply.size()), &returned);
    // The handle is closed before the reply is judged; a reply no longer than
    // kQueryNothingAttached counts as no container.
    volume.Close();
    return error == 0 && returned > kQueryNothingAttached;
}

std::u16string AttachedFileName(const QueryReply& reply) {
    const char* name = reinterpret_cast<const char*>(reply.data()) + kOpenInfoNameOffset;
    // The reply may lack a terminator; never read past its end.
    return FromAnsi(std::string_view(name, strnlen(name, reply.size() - kOpenInfoNameOffset)));
}

bool QueryShownFolder(char16_t letter, std::string& hostFolder) {
    CVolumeHandle volume;
    if (volume.Open(letter, VolumeAccess::Read)) return false;
    std::vector<char> folder(4096);
    uint32_t returned = 0;
    if (volume.Control(kIoctlTessQueryShownFolder, nullptr, 0, folder.data(),
                       uint32_t(folder.size()), &returned) != 0 ||
        returned == 0)
        return false;
    // Exactly the returned byte count is kept, so a terminator the driver counts stays in the
    // string.
    hostFolder.assign(folder.data(), returned);
    return true;
}

uint8_t QueryPartitionType(char16_t letter) {
    CVolumeHandle volume;
    if (volume.Open(letter, VolumeAccess::Read) != 0) return 0;
    uint8_t info[kPartitionInfoSize] = {};
    uint32_t returned = 0;
    const uint32_t error =
        volume.Control(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, info, sizeof info, &returned);
    volume.Close();
    // The type byte counts only when the reply reached past its offset.
    if (error != 0 || returned <= kPartitionTypeOffset) return 0;
    return info[kPartitionTypeOffset];
}

std::u16string DeviceNameForLetter(char16_t letter) {
    // UpperChar makes 'd' and 'D' both give N = 3.
    return FormatText(kDeviceNameFormat, unsigned(UpperChar(letter) - u'A'));
}
