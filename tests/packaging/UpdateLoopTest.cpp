// The update loop through the real installer: programs installed at this version, the reference
// service announcing a newer build with its signed installer, the manager's check asking and
// starting the installed updater, the updater fetching and running the installer, and the
// program folder holding the new build afterwards.
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "LocalServers.h"
#include "WindowDriver.h"
#include "app/DlgMain.h"
#include "app/UpdateCheck.h"
#include "skin/XMessageBox.h"
#include "skin/XMessageBoxHandler.h"
#include "updater/UpdateApp.h"
#include "updater/UpdateDlg.h"

namespace fs = std::filesystem;

namespace {

bool Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool ok = process.waitForFinished(120000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok) qWarning("%s", process.readAllStandardError().constData());
    return ok;
}

// The process running this program file, or -1: how the test sees which updater the manager
// started without standing in for the platform's process start.
pid_t ProcessOf(const fs::path& program) {
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;  // kernel threads have no program; a process may end meanwhile
        if (fs::equivalent(entry->path() / "exe", program, gone)) return std::stoi(name);
    }
    return -1;
}

}  // namespace

class UpdateLoopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ClearProxyVariables();
        InstallXMessageBox();
    }

    void TheInstalledProgramsUpdateThemselvesToTheNewerBuild() {
        // The program folder is the updater's own, as in a real installation.
        const fs::path appFolder = std::getenv("KESTROVA_APP_FOLDER");
        const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
        qputenv("KESTROVA_INSTALL_DIR", QByteArray::fromStdString(appFolder.string()));
        qputenv("KESTROVA_DESTDIR", QByteArray::fromStdString((top / "sysroot").string()));
        QVERIFY(Run(QStringLiteral(KESTROVA_INSTALLER), {QStringLiteral("/VerySilent")}));
        QCOMPARE(ReadHostFile((appFolder / "kestrova").string()),
                 ReadHostFile(KESTROVA_BUILT_MANAGER));
        const fs::path installedStep = appFolder / "libexec/kestrova-update-install";
        QCOMPARE(ReadHostFile(installedStep.string()), ReadHostFile(KESTROVA_BUILT_STEP));

        // pkexec's stand-in: asked for the installed step, it runs the step's test build, which
        // trusts the test key (the installed one trusts the release key alone).
        const std::string tools = MakeTestFolder("tools");
        WriteHostFile(tools + "/pkexec", "#!/bin/sh\n[ \"$1\" = '" + installedStep.string() +
                                             "' ] || exit 127\n"
                                             "PKEXEC_UID=$(id -u) exec '" KESTROVA_TEST_STEP
                                             "' \"$2\"\n");
        fs::permissions(tools + "/pkexec", fs::perms::owner_all);
        qputenv("KESTROVA_TOOL_PATH", QByteArray::fromStdString(tools));
        fs::create_directories(KESTROVA_TEST_PRIVATE_PARENT);
        fs::permissions(KESTROVA_TEST_PRIVATE_PARENT, fs::perms(0755));

        // The newer build: this manager marked as another build, in an installer signed as
        // `make installer` signs.
        const std::string work = MakeTestFolder("newer");
        const std::string newerManager = work + "/kestrova";
        WriteHostFile(newerManager, ReadHostFile(KESTROVA_BUILT_MANAGER) + "build 1301");
        fs::permissions(newerManager, fs::perms::owner_all);
        QVERIFY(
            Run(QStringLiteral(KESTROVA_BUILD_SCRIPT),
                {QString::fromStdString(work + "/setup.run"), QString::fromStdString(newerManager),
                 QStringLiteral(KESTROVA_BUILT_UPDATER), QStringLiteral(KESTROVA_BUILT_DRIVER),
                 QStringLiteral(KESTROVA_BUILT_HELPER), QStringLiteral(KESTROVA_BUILT_STEP)}));
        const std::string service = MakeTestFolder("service");
        QVERIFY(Run(
            QStringLiteral(KESTROVA_SIGN_SCRIPT),
            {QString::fromStdString(work + "/setup.run"), QStringLiteral(KESTROVA_TEST_SIGNING_KEY),
             QString::fromStdString(service + "/update.asp"), QStringLiteral("1301")}));
        WriteHostFile(service + "/index.asp", "1301");
        CUpdateService updateService(service);
        QVERIFY(updateService.Running());
        qputenv("KESTROVA_UPDATE_URL", QByteArray::fromStdString(updateService.BaseUrl()));

        // The manager's check: nobody answers its question, the count-down takes Yes, the
        // installed updater starts and the main window closes.
        bool asked = false;
        bool closedByTest = false;
        bool checkEnded = false;
        qint64 startToClose = 0;
        {
            CDlgMain window(false);
            CUpdateCheck check;
            check.SetMainWindow(&window);
            WhenModal(
                [&](QWidget* modal) {
                    asked =
                        modal->parentWidget() == &window &&
                        ControlText(
                            modal->findChild<QWidget*>(QString::number(CXMessageBox::kIdText))) ==
                            QStringLiteral("程序检测到文件保险箱有新版本存在,是否下载最新版本?");
                },
                60000);
            QTimer::singleShot(90000, &window, [&] {
                closedByTest = true;
                window.OnCommand(CDlgMain::kCommandExit);
            });
            QElapsedTimer clock;
            clock.start();
            check.Start();
            window.Run();
            startToClose = clock.elapsed();
            checkEnded = check.Finish(std::chrono::seconds(10));
        }
        // The updater it started is the installed program, waiting for its button: ended here
        // (also when a check below fails), as the updater half runs in this process.
        pid_t started = -1;
        const bool updaterRan =
            WaitUntil([&] { return (started = ProcessOf(appFolder / "update")) > 0; }, 30000);
        bool updaterEnded = false;
        if (updaterRan && kill(started, SIGTERM) == 0) {
            const fs::path process = "/proc/" + std::to_string(started);
            updaterEnded = WaitUntil([&] { return !fs::exists(process); }, 30000);
        }
        QVERIFY(asked);
        QVERIFY(startToClose >= 4500);  // the question's five-second count-down
        QVERIFY(!closedByTest);
        QVERIFY(checkEnded);
        QVERIFY(updaterRan);
        QVERIFY(updaterEnded);

        // Nobody answers the final box: its count-down closes it, and the window with it.
        WhenModal([](QWidget* modal) {
            auto* dialog = qobject_cast<CUpdateDlg*>(modal);
            QVERIFY(dialog);
            PressButton(dialog, CUpdateDlg::kIdButton);
        });
        CUpdateApp().RunUpdate();

        // The installer's log says when it has finished, the second time.
        const std::string log = (appFolder / "install.log").string();
        QVERIFY(WaitUntil(
            [&] {
                const std::string text = ReadHostFile(log);
                const size_t first = text.find("installation finished");
                return first != std::string::npos &&
                       text.find("installation finished", first + 1) != std::string::npos;
            },
            90000));
        QCOMPARE(ReadHostFile((appFolder / "kestrova").string()), ReadHostFile(newerManager));
        QCOMPARE(ReadHostFile((appFolder / "update").string()),
                 ReadHostFile(KESTROVA_BUILT_UPDATER));
    }
};

QTEST_MAIN(UpdateLoopTest)
#include "UpdateLoopTest.moc"
