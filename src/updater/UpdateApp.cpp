#include "updater/UpdateApp.h"

#include <QApplication>

#include "log/ICLog.h"
#include "net/InstallerSignature.h"
#include "net/UpdateExchange.h"
#include "platform/Elevation.h"
#include "platform/Format.h"
#include "platform/PersonFolders.h"
#include "platform/WindowsPath.h"
#include "skin/ToolkitArguments.h"
#include "skin/XMessageBox.h"
#include "skin/XMessageBoxHandler.h"
#include "updater/UpdateDlg.h"

namespace {

// Root's installer step beside the programs, the polkit action's program.
constexpr char16_t kInstallStepName[] = u"libexec\\kestrova-update-install";

}  // namespace

int CUpdateApp::Run(char* programName) {
    // The log only makes its folders here: the updater writes no lines.
    CICLogA log;
    // The updater takes no arguments of its own.
    ToolkitArguments toolkitArguments(programName);
    QApplication app(toolkitArguments.argc, toolkitArguments.argv);
    // The registry key name a wizard-made application carries; nothing reads or writes it.
    QCoreApplication::setOrganizationName(QString::fromUtf8("应用程序向导生成的本地应用程序"));
    InstallXMessageBox();

    RunUpdate();
    return 0;
}

void CUpdateApp::RunUpdate() {
    bool downloaded = false;
    {
        CUpdateDlg dialog{std::string(UpdatePublicKey())};
        dialog.exec();
        downloaded = dialog.Downloaded();
    }
    if (downloaded) RunInstallStep();
}

int CUpdateApp::RunInstallStep() {
    // The person's download is never run: root's installer step checks its own copy of it and
    // runs that. Waited for, to tell the person when it did not happen.
    std::string step;
    std::string download;
    int status = -1;
    if (WindowsToHost(FormatText(u"%s\\%s", GetAppFolder().c_str(), kInstallStepName), step) == 0 &&
        WindowsToHost(FormatText(u"%s\\%s", GetDownloadFolder().c_str(), kInstallerFileName),
                      download) == 0) {
        status = RunThroughPkexec({step, download});
    }
    if (status == 0) return status;
    CICLog log;
    log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelError,
            u"The installer step through pkexec ended with %d; nothing was installed", status);
    const bool declined = status == kPkexecDismissed || status == kPkexecNotAuthorized;
    XMessageBoxA(nullptr,
                 declined ? "没有得到管理员的授权，新版本没有安装。"
                          : "新版本没有安装成功，请重新尝试更新。",
                 "Morvane文件保险箱更新程序", kMbIconError);
    return status;
}
