#include "engine/DriverService.h"

#include "engine/ProductKey.h"
#include "engine/Reg.h"
#include "log/ICLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace {

constexpr const char16_t* kServiceName = u"tessdrv";
constexpr const char16_t* kSourceName = u"Kestrova.cpp";
constexpr int kManagerFailureLine = 156;
constexpr int kServiceFailureLine = 145;

// Logs the failure at level ERROR and shows it; the message carries a line break where the log
// line has a blank.
void ReportFailure(int line, const char16_t* logFormat, const char16_t* messageFormat,
                   uint32_t code) {
    const std::u16string text = TrimLineEnds(SystemErrorText(code));
    g_log.Log(kSourceName, line, kLogLevelError, logFormat, code, text.c_str());
    XMessageBox(nullptr, FormatText(messageFormat, code, text.c_str()), kProductTitle,
                kMbIconError);
}

}  // namespace

bool InstallDriverService() {
    const std::u16string systemFolder = GetSystemFolder();
    const std::u16string appFolder = GetAppFolder();
    const std::u16string destination =
        FormatText(u"%s\\DRIVERS\\QelKestrova.sys", systemFolder.c_str());
    const std::u16string source = FormatText(u"%s\\drv\\QelKestrova.sys", appFolder.c_str());

    if (!FileExists(destination)) {
        // The result is not looked at: a missing source shows up as a failing start below.
        (void)CopyFileNoOverwrite(source, destination);
    }

    CServiceHandle manager;
    if (const uint32_t e = OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, manager.Receive())) {
        ReportFailure(kManagerFailureLine, u"无法打开驱动数据库! ErrCode=0x%08X(%s)",
                      u"无法打开驱动数据库!\nErrCode=0x%08X(%s)", e);
        return false;
    }

    ServiceConfig config;
    config.serviceName = kServiceName;
    config.displayName = kServiceName;
    config.serviceType = SERVICE_KERNEL_DRIVER;
    config.startType = SERVICE_DEMAND_START;
    config.errorControl = SERVICE_ERROR_NORMAL;
    config.binaryPathName = destination;
    CServiceHandle service;
    uint32_t e =
        CreateService(manager.Get(), config, SERVICE_START | SERVICE_STOP, service.Receive());
    if (e == kErrorServiceExists)
        e = OpenService(manager.Get(), kServiceName, SERVICE_ALL_ACCESS, service.Receive());
    if (e != 0) {
        ReportFailure(kServiceFailureLine, u"无法创建或打开驱动服务! ErrCode=0x%08X(%s)",
                      u"无法创建或打开驱动服务!\nErrCode=0x%08X(%s)", e);
        return false;
    }

    const uint32_t started = StartService(service.Get());
    const bool running = started == 0 || started == kErrorServiceAlreadyRunning ||
                         started == kErrorAlreadyExists || started == kErrorPathNotFound;
    return running;
}

void ResetDeviceNumber() {
    try {
        CReg key = OpenProductKey();
        key.SetValue(u"KestrovaDeviceNumber", 0u, REG_DWORD);
    } catch (CReg::CRegException&) {
        // The value is only left for the driver; a failure to write it changes nothing for the
        // user.
    }
}
