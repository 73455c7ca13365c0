// The notification area for real: a tray host (trayer) on a virtual display of the test's own,
// ended and started again under the running manager, as a panel restart does.
#include <signal.h>

#include <QProcess>
#include <QtTest>

#include "AppTestSupport.h"
#include "OnVirtualDisplay.h"
#include "WindowTest.h"
#include "app/TrayIcon.h"
#include "platform/ChildProcess.h"
#include "platform/ShellOpen.h"

namespace {

// What xwininfo says of the icon's window (the toolkit's XEmbed icon, a widget of its own
// class): whether the host has taken it in, its parent no longer the root window.
bool IconInArea() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0 ||
            !widget->isVisible())
            continue;
        QProcess xwininfo;
        xwininfo.start(
            QStringLiteral("xwininfo"),
            {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(widget->winId())});
        if (!xwininfo.waitForFinished(10000)) {
            xwininfo.kill();
            xwininfo.waitForFinished(1000);
            return false;
        }
        const QString tree = QString::fromUtf8(xwininfo.readAllStandardOutput());
        const qsizetype parent = tree.indexOf(QStringLiteral("Parent window id:"));
        return parent >= 0 &&
               !tree.mid(parent, tree.indexOf(u'\n', parent) - parent).contains("root window");
    }
    return false;
}

}  // namespace

class TrayHostTest : public CWindowTest {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KESTROVA_UPDATE_URL", "http://127.0.0.1:1"); }

    void init() {
        CWindowTest::init();
        SetInitFlag(1);
    }

    void cleanup() {
        StopHost();
        CWindowTest::cleanup();
    }

    // Hidden in the area, the window comes to the task bar when the host ends and goes back
    // into the area, with its icon, when a host starts again.
    void anEndedHostLeavesTheWindowReachableUntilAHostReturns() {
        QVERIFY(StartHost());
        CDlgMain window(false);
        bool inArea = false, onTaskBar = false, backInArea = false;
        QTimer::singleShot(0, [&] {
            const auto exit = qScopeGuard([&] { window.OnCommand(CDlgMain::kCommandExit); });
            PressButton(&window, CDlgMain::kIdMin);
            inArea = !window.isVisible() && WaitUntil(IconInArea, 10000);
            StopHost();
            onTaskBar =
                WaitUntil([&] { return window.isVisible(); }, 10000) && window.isMinimized();
            if (!StartHost()) return;
            backInArea = WaitUntil([&] { return !window.isVisible() && IconInArea(); }, 10000) &&
                         window.TrayIcon()->IsAdded();
        });
        window.Run();
        QVERIFY(inArea);
        QVERIFY(onTaskBar);
        QVERIFY(backInArea);
    }

private:
    // A tray host on the display; true once the desktop has a notification area.
    bool StartHost() {
        const std::string trayer = FindProgram("trayer");
        if (trayer.empty()) {
            qWarning("trayer is not installed");
            return false;
        }
        m_host = SpawnProgram({trayer, "--edge", "top", "--align", "right", "--height", "24"},
                              {.dieWithParent = true});
        return m_host > 0 && WaitUntil(&QSystemTrayIcon::isSystemTrayAvailable, 10000);
    }

    void StopHost() {
        if (m_host <= 0) return;
        kill(m_host, SIGTERM);
        if (!WaitProgram(m_host, 10000)) {
            kill(m_host, SIGKILL);
            WaitProgram(m_host);
        }
        m_host = -1;
    }

    pid_t m_host = -1;
};

int main(int argc, char** argv) {
    // As the manager does: no session bus for root, so the toolkit uses the X11 area.
    KeepRootOffSessionBuses();
    return RunOnVirtualDisplay<TrayHostTest>(argc, argv);
}

#include "TrayHostTest.moc"
