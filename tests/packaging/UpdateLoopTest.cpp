// The update loop through the real installer: programs installed at this version, the reference
// service announcing a newer build with its signed installer, the updater fetching and running
// it, and the program folder holding the new build afterwards.
#include <QProcess>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LocalServers.h"
#include "WindowDriver.h"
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

}  // namespace

class UpdateLoopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ClearProxyVariables();
        InstallXMessageBox();
    }

    void UpdaterInstallsTheNewerBuildIntoTheProgramFolder() {
        // The program folder is the updater's own, as in a real installation.
        const fs::path appFolder = std::getenv("KESTROVA_APP_FOLDER");
        const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
        qputenv("KESTROVA_INSTALL_DIR", QByteArray::fromStdString(appFolder.string()));
        qputenv("KESTROVA_DESTDIR", QByteArray::fromStdString((top / "sysroot").string()));
        QVERIFY(Run(QStringLiteral(KESTROVA_INSTALLER), {QStringLiteral("/VerySilent")}));
        QCOMPARE(ReadHostFile((appFolder / "kestrova").string()),
                 ReadHostFile(KESTROVA_BUILT_MANAGER));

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
                 QStringLiteral(KESTROVA_BUILT_HELPER)}));
        const std::string service = MakeTestFolder("service");
        QVERIFY(Run(
            QStringLiteral(KESTROVA_SIGN_SCRIPT),
            {QString::fromStdString(work + "/setup.run"), QStringLiteral(KESTROVA_TEST_SIGNING_KEY),
             QString::fromStdString(service + "/update.asp")}));
        WriteHostFile(service + "/index.asp", "1301");
        CUpdateService updateService(service);
        QVERIFY(updateService.Running());
        qputenv("KESTROVA_UPDATE_URL", QByteArray::fromStdString(updateService.BaseUrl()));

        // Nobody answers the final box: its count-down closes it, and the window with it.
        WhenModal([](QWidget* modal) {
            auto* dialog = qobject_cast<CUpdateDlg*>(modal);
            QVERIFY(dialog);
            PressButton(dialog, CUpdateDlg::kButtonId);
        });
        CUpdateApp().RunUpdate();

        // The installer runs detached: its log says when it has finished, the second time.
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
