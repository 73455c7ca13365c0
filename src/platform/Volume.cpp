#include "platform/Volume.h"

#include "platform/DeviceControl.h"
#include "platform/WinError.h"

bool VolumeOpens(char16_t letter) {
    CVolumeHandle volume;
    const uint32_t error = volume.Open(letter, VolumeAccess::ReadWrite);
    // A driver that does not answer may hold an open box: nothing may bind over its letter.
    return error == 0 || error == kErrorTimeout;
}
