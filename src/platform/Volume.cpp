#include "platform/Volume.h"

#include <sys/stat.h>

#include "platform/Prefix.h"

bool VolumeOpens(char16_t letter) {
    const auto target = DriveTarget(letter);
    if (!target) return false;
    if (IsDevicePath(*target)) return false;  // devices answer through their driver
    struct stat st;
    return stat(target->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
