/*
 * Keeps the machine's Run value in step with the catalogue: SetAutostartValue writes the quoted
 * program path with /silent or deletes the value, and MatchAutostartToCatalogue calls it with
 * LoadOnStart, logging a registry failure instead of throwing it.
 */
#include "app/Autostart.h"

#include <string>

#include "engine/Reg.h"
#include "engine/SafeBoxCatalogue.h"
#include "log/ICLog.h"
#include "platform/Format.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace {

constexpr const char16_t* kRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char16_t* kRunValue = u"QelKestrova";

}  // namespace

void SetAutostartValue(bool on) {
    if (on) {
        const std::u16string commandLine =
            FormatText(u"\"%s\" /silent", GetModuleFilePath().c_str());
        CReg run(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS);
        run.SetValue(kRunValue, commandLine, REG_SZ);
        return;
    }
    try {
        CReg run(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS);
        run.DeleteValue(kRunValue);
    } catch (const CReg::CRegException& failure) {
        // Only a missing value is swallowed, so switching off twice succeeds; any other registry
        // error reaches the caller.
        if (failure.GetErrorCode() != kErrorFileNotFound) throw;
    }
}

void MatchAutostartToCatalogue() {
    try {
        SetAutostartValue(g_catalogue.LoadOnStart() != 0);
    } catch (const CReg::CRegException& failure) {
        g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelWarning,
                  u"开机自动加载项与程序启动方式不一致, ErrCode=0x%08X", failure.GetErrorCode());
    }
}
