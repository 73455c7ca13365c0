#include "updater/UpdateApp.h"

#include <QApplication>

#include "log/ICLog.h"
#include "net/InstallerSignature.h"
#include "net/UpdateExchange.h"
#include "platform/Format.h"
#include "platform/PersonFolders.h"
#include "platform/ProcessStart.h"
#include "skin/ToolkitArguments.h"
#include "skin/XMessageBoxHandler.h"
#include "updater/UpdateDlg.h"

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
    if (downloaded) {
        // Not waited for: the installer replaces this program too. The program ends whether or
        // not it started; a failure reaches the debugger output.
        (void)StartProgramFromCommandLine(
            FormatText(u"\"%s\\%s\" /VerySilent", GetDownloadFolder().c_str(), kInstallerFileName),
            ProcessWindow::Hidden);
    }
}
