// The updater's windows.
#include <QApplication>

#include <cstdlib>

#include "Screenshots.h"
#include "WindowDriver.h"
#include "platform/MessageBoxSeam.h"
#include "skin/XMessageBox.h"
#include "updater/AboutDlg.h"
#include "updater/UpdateDlg.h"

namespace {

// After an attempt that found no service: the status line shows the network failure.
const CScreenshot kUpdaterWindow("updater-window", [] {
    // Port 9 (discard) has no listener on a test machine.
    setenv("KESTROVA_UPDATE_URL", "http://127.0.0.1:9", 1);
    CUpdateDlg dialog("");
    dialog.show();
    PressButton(&dialog, CUpdateDlg::kIdButton);
    WaitUntil([&] { return !dialog.Updating(); }, 10000);
    unsetenv("KESTROVA_UPDATE_URL");
    return Photograph(dialog);
});

// The final box after a download, counting down.
const CScreenshot kUpdaterDone("updater-done", [] {
    return PhotographModal(
        [] {
            CUpdateDlg owner("");
            owner.show();
            XMessageBoxParams params;
            params.countdownSeconds = 5;
            XMessageBoxA(&owner, "更新操作顺利完成!", "Morvane文件保险箱更新程序",
                         kMbIconInformation, &params);
        },
        2300);
});

const CScreenshot kUpdaterAbout("updater-about", [] {
    CAboutDlg about;
    return Photograph(about);
});

}  // namespace
