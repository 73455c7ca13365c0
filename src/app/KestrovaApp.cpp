#include "app/KestrovaApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/Autostart.h"
#include "app/DlgMain.h"
#include "app/UpdateCheck.h"
#include "dialogs/BoxDialogs.h"
#include "engine/DriverService.h"
#include "engine/FirstRun.h"
#include "engine/SafeBoxCatalogue.h"
#include "log/ICLog.h"
#include "platform/AccessToken.h"
#include "platform/DebugOutput.h"
#include "platform/MessageBoxSeam.h"
#include "platform/NamedMutex.h"
#include "platform/OsVersion.h"
#include "platform/SessionEnd.h"
#include "skin/MessageBoxes.h"
#include "skin/ToQString.h"

namespace {

// A refused start ends as a normal one does.
constexpr int kExitCode = 0;
constexpr std::u16string_view kSilentSwitch = u"/silent";
// What the update check gets once the main window has ended its run.
constexpr std::chrono::milliseconds kUpdateCheckGrace{100};

void LogInfo(int line, const char16_t* text) {
    g_log.Log(KESTROVA_SOURCE, line, kLogLevelInfo, text);
}

// Closes every open box with force, also after one failed; false when any stays open. Failures
// are logged when `logFailures`: at the session's end there may be no display to show them on.
bool CloseEveryOpenBox(const std::vector<SafeBox>& boxes, bool logFailures) {
    bool allClosed = true;
    for (const SafeBox& box : boxes) {
        if (!box.mounted) continue;
        bool inUse = false;
        if (g_catalogue.CloseBox(box.name, true, inUse)) continue;
        allClosed = false;
        if (logFailures)
            g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelError, u"无法关闭打开的保险箱%s!",
                      box.name.c_str());
    }
    return allClosed;
}

// The session ends under the program (log-out, shutdown, a closed terminal, the display gone):
// the close sequence's Yes path without asking, then the end of the log.
void EndSession() {
    // Nobody is left to tell about a box that stays open; each failure is logged above.
    (void)CloseEveryOpenBox(g_catalogue.Boxes(), true);
    ResetDeviceNumber();
    LogInfo(__LINE__, u"<<<< 程序退出");
}

}  // namespace

CKestrovaApp::CKestrovaApp(std::u16string commandLine) : m_commandLine(std::move(commandLine)) {}

int CKestrovaApp::Run() {
    // The QApplication that main() made stands for the common controls.
    LogInfo(__LINE__, u">>>> 程序启动");

    CNamedMutex mutex;
    switch (mutex.Create(u"QelKestrova_Mutex")) {
        case CNamedMutex::Result::Failed:
            LogInfo(__LINE__, u"创建唯一标识Mutex失败");
            return kExitCode;
        case CNamedMutex::Result::AlreadyExists:
            LogInfo(__LINE__, u"已经有一个实例在运行了,无法运行第二个实例");
            ShowError(nullptr, u"文件保险箱已经有一个实例启动了\n无法运行第二个实例");
            mutex.Close();
            return kExitCode;
        case CNamedMutex::Result::Created:
            break;
    }

    if (!IsSupportedOs()) {
        LogInfo(__LINE__,
                u"Morvane文件保险箱只能运行在Win2K以及之后的操作系统上,请切换到合适的操作系统");
        ShowError(nullptr,
                  u"Morvane文件保险箱只能运行在Win2K以及之后的操作系统上\n请切换到合适的操作系统");
        return kExitCode;
    }
    if (!IsAdministrator()) {
        LogInfo(
            __LINE__,
            u"Morvane文件保险箱的运行要求当前用户要具有管理员权限,请切换到管理员之后再尝试运行");
        ShowError(
            nullptr,
            u"Morvane文件保险箱的运行要求当前用户要具有管理员权限\n请切换到管理员之后再尝试运行");
        return kExitCode;
    }

    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        OutputDebugText(u"kestrova: no window system to show the main window on (DISPLAY)\n");
        return kExitCode;
    }

    // The service reports its own failures; the program runs without it, boxes just do not open.
    (void)InstallDriverService();
    // The kit's widgets draw themselves: there is no skin layer to switch on or off.

    // The installation cannot write a first catalogue into every person's home; a failure is
    // logged there, and Load then fails as for any catalogue it cannot read.
    (void)g_catalogue.CreateFileWhenMissing();
    if (!g_catalogue.Load()) {
        LogInfo(__LINE__, u"加载初始数据失败");
        ShowError(nullptr, u"加载初始数据失败");
        return kExitCode;
    }
    LogInfo(__LINE__, u"加载初始数据成功");
    MatchAutostartToCatalogue();

    // From here on, however the process ends, open boxes do not outlive it: the toolkit itself
    // calls exit() when the display goes, and a signal's exit runs the same hook. Set before the
    // first window: the first-run prompt and the path dialog run event loops of their own, where
    // a log-out can arrive while boxes a former run left open are in the catalogue.
    SetExitHook(EndSession);
    QSocketNotifier sessionEnd(SessionEndSignalFd(), QSocketNotifier::Read);
    QObject::connect(&sessionEnd, &QSocketNotifier::activated, [] {
        g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelInfo, u"会话结束(信号%d)",
                  TakeSessionEndSignal());
        std::exit(kExitCode);
    });

    if (IsFirstRun()) {
        ShowInformation(nullptr,
                        u"程序检测到该程序在本机上是初次运行,请先设定文件保险箱存放的默认路径!");
        RunSetPathDialog(nullptr);  // cancelled or not, start-up goes on
    }

    const bool silent = IsSilentCommandLine(m_commandLine);

    CUpdateCheck updateCheck;
    updateCheck.Start();

    {
        CDlgMain window(silent);
        m_mainWindow = &window;
        updateCheck.SetMainWindow(&window);
        window.Run();
        SetExitHook(nullptr);  // the close sequence has run

        updateCheck.Finish(kUpdateCheckGrace);
        mutex.Close();
        LogInfo(__LINE__, u"<<<< 程序退出");
        m_mainWindow = nullptr;
    }  // the window goes, and its notification-area icon with it
    return kExitCode;
}

bool CKestrovaApp::IsSilentCommandLine(std::u16string_view commandLine) {
    const QString line = ToQString(commandLine).trimmed().toLower();
    const auto silentSwitch = ToQString(kSilentSwitch);
    return line.size() > silentSwitch.size() && line.endsWith(silentSwitch);
}

bool CKestrovaApp::IsSupportedOs() {
    OsVersionInfo info;
    return QueryOsVersion(info) && info.platformId == kPlatformWin32Nt && info.majorVersion > 4;
}

bool CKestrovaApp::IsAdministrator() {
    std::vector<Sid> groups;
    if (!QueryTokenGroups(groups)) return false;
    for (const Sid& group : groups) {
        std::u16string text;
        if (!SidToText(group, text)) return false;
        if (text == kAdministratorsSidText) return true;
    }
    return false;
}

bool CKestrovaApp::RunCloseSequence(CDlgMain* mainWindow) {
    const std::vector<SafeBox> boxes = g_catalogue.Boxes();
    bool anyOpen = false;
    for (const SafeBox& box : boxes) anyOpen = anyOpen || box.mounted != 0;

    if (anyOpen) {
        if (Ask(mainWindow, u"还有保险箱处于打开状态,是否强行关闭所有打开的保险箱?") != kIdYes) {
            return false;
        }
        if (!CloseEveryOpenBox(boxes, false)) {
            ShowError(nullptr, u"无法关闭打开的保险箱!");
            return false;
        }
    }
    ResetDeviceNumber();
    return true;
}
