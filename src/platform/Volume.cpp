#include "platform/Volume.h"

#include "platform/DeviceControl.h"

bool VolumeOpens(char16_t letter) {
    CVolumeHandle volume;
    return volume.Open(letter, VolumeAccess::ReadWrite) == 0;
}
