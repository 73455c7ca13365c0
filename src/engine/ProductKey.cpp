#include "engine/ProductKey.h"

CReg OpenProductKey() {
    CReg key(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_ALL_ACCESS);
    // Assigning the sub-key lets go of SOFTWARE at once.
    key = key.CreateOrOpenKey(u"Morvane\\Qel Kestrova");
    return key;
}
