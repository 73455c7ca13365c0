#include "engine/FirstRun.h"

#include "engine/ProductKey.h"
#include "engine/Reg.h"

bool IsFirstRun() {
    try {
        CReg key = OpenProductKey();
        uint32_t initFlag = 0;
        try {
            key.QueryValue(u"InitFlag", initFlag);
        } catch (CReg::CRegException&) {
            initFlag = 0;  // a missing or unreadable flag means the computer is not marked yet
        }
        try {
            key.SetValue(u"InitFlag", 1u, REG_DWORD);
        } catch (CReg::CRegException&) {
            // What was read still decides; a mark that could not be written only means the
            // prompt may come again.
        }
        return initFlag == 0;
    } catch (CReg::CRegException&) {
        return true;  // no key could be opened, so nothing was read: counts as a first run
    }
}
