/*
 * Drives the updater's window end to end against a local update service. Each test points
 * KESTROVA_UPDATE_URL at a CUpdateService that serves a folder written by Serve, presses the
 * dialog's button, and checks three things: the StatusShown sequence, the button text, and whether
 * a setup file or installer record appears. Installers are makeself archives whose script records
 * its arguments and terminal state, so a run shows as the record file existing. Installing goes
 * through a script named pkexec put on KESTROVA_TOOL_PATH and steered by TEST_PKEXEC_ANSWER.
 * initTestCase builds these once, init clears per-test files and the answer before each test, and
 * cleanup drops the URL.
 */
#include "updater/UpdateDlg.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LocalServers.h"
#include "LogText.h"
#include "TestKeys.h"
#include "WindowDriver.h"
#include "skin/XMessageBox.h"
#include "skin/XMessageBoxHandler.h"
#include "updater/AboutDlg.h"
#include "updater/UpdateApp.h"

namespace fs = std::filesystem;

namespace {

// Expected texts of the status control and of StatusShown emissions, compared verbatim, so any
// change to the dialog's wording must be mirrored here.
const QString kChecking = QString::fromUtf8("检查当前是否有新版本存在，请稍候......");
const QString kNoNewVersion = QString::fromUtf8("没有新版本存在，更新结束。");
const QString kNewVersion = QString::fromUtf8("检查到有新版本存在，开始更新程序......");
const QString kConnected = QString::fromUtf8("服务器连接成功。");
const QString kDownloading = QString::fromUtf8("开始下载程序，请稍候......");
const QString kDownloaded = QString::fromUtf8("程序下载成功。");
const QString kFailed = QString::fromUtf8("更新操作发生异常错误，请重新尝试。");
const QString kNetworkError = QString::fromUtf8("网络访问错误，请检查网络连接是否正常!");
const QString kStart = QString::fromUtf8("开始更新");
const QString kCancel = QString::fromUtf8("取消更新");

// Reads the visible status control by id, so tests check what the window shows rather than
// internal state.
QString Status(QWidget* dialog) {
    return ControlText(FindControl(dialog, CUpdateDlg::kIdStatus));
}
QString ButtonText(QWidget* dialog) {
    return ControlText(FindControl(dialog, CUpdateDlg::kIdButton));
}

}  // namespace

class UpdateDlgTest : public QObject {
    Q_OBJECT

private:
    // Folder the local service serves; Serve wipes and rewrites it per test, so no file from an
    // earlier test survives.
    std::string m_serviceRoot;
    std::string m_appFolder;     // the program's folder, as a host path
    std::string m_record;        // where the test's installer writes how it was started
    std::string m_installer;     // the installer as built, unsigned
    std::string m_pkexecRecord;  // the stand-in pkexec's arguments

    // The person's cache folder: the program's folder is root's.
    std::string SetupFile() const {
        // XDG_CACHE_HOME must be set for the test run; with it set to /c the path is
        // /c/kestrova/Setup.exe.
        return std::string(std::getenv("XDG_CACHE_HOME")) + "/kestrova/Setup.exe";
    }
    // Its presence in the app folder marks the installation as the Debian package's; init removes
    // it and only the Debian test writes it.
    std::string PackageMarker() const { return m_appFolder + "/debian-package"; }

    // A makeself archive, as the real installer is, whose script writes its arguments and
    // whether it had a terminal into the record file.
    std::string BuildInstaller(const std::string& name) {
        const std::string payload = MakeTestFolder(name + "-payload");
        // The script writes a .tmp file and then renames it, so InstallerRan, which only checks
        // that m_record exists, never sees a half-written record; `-t 0` records whether stdin was
        // a terminal.
        WriteHostFile(
            payload + "/record.sh",
            "#!/bin/sh\n"
            "{ printf '%s\\n' \"$@\"; if [ -t 0 ]; then echo tty; else echo no-tty; fi; } > '" +
                m_record + ".tmp' && mv '" + m_record + ".tmp' '" + m_record + "'\n");
        // owner_all makes record.sh executable, since makeself runs it as the archive's start
        // command.
        fs::permissions(payload + "/record.sh", fs::perms::owner_all);
        const std::string out = MakeTestFolder(name) + "/installer.run";
        QProcess makeself;
        makeself.start(
            QStringLiteral("makeself"),
            {QStringLiteral("--nox11"), QStringLiteral("--quiet"), QStringLiteral("--noprogress"),
             QString::fromStdString(payload), QString::fromStdString(out),
             QStringLiteral("test installer"), QStringLiteral("./record.sh")});
        // On failure or after 60 s an empty string is returned, which initTestCase's QVERIFY
        // rejects.
        if (!makeself.waitForFinished(60000) || makeself.exitCode() != 0) {
            qWarning("%s", makeself.readAllStandardError().constData());
            return {};
        }
        // Returns the archive's bytes, not its path; tests sign, pad or alter these bytes before
        // serving them.
        return ReadHostFile(out);
    }

    // The service's folder: the version it announces and the download it serves (none: 404).
    void Serve(const std::string& version, const std::string* download) {
        // Clearing first means a nullptr download leaves no update.asp behind from an earlier
        // test.
        fs::remove_all(m_serviceRoot);
        fs::create_directories(m_serviceRoot);
        // Written verbatim: the newer-version test writes "1301\r\n" and still expects the
        // kNewVersion status.
        WriteHostFile(m_serviceRoot + "/index.asp", version);
        if (download) WriteHostFile(m_serviceRoot + "/update.asp", *download);
    }

    static void PointAt(const CUpdateService& service) {
        QVERIFY(service.Running());
        // The dialog takes its service address from this variable; cleanup unsets it after every
        // test.
        qputenv("KESTROVA_UPDATE_URL", QByteArray::fromStdString(service.BaseUrl()));
    }

    // Runs the program's window; `inWindow` drives it from inside its modal loop.
    void RunUpdater(std::function<void(CUpdateDlg*)> inWindow) {
        // Registered before RunUpdate because RunUpdate blocks in the window's modal loop; the
        // callback runs inside that loop, and any other modal widget fails the test.
        WhenModal([inWindow](QWidget* modal) {
            auto* dialog = qobject_cast<CUpdateDlg*>(modal);
            if (!dialog) {
                QFAIL("the update window did not come up");
            }
            inWindow(dialog);
        });
        // Returns only once the window has closed, and in the newer-version test also after the
        // completion box is gone.
        CUpdateApp().RunUpdate();
    }

    // A stand-in for pkexec, found first on the tool path: it writes its arguments, then, as
    // TEST_PKEXEC_ANSWER says, ends as pkexec does when the prompt is declined ("126", "127"),
    // or runs the test build of root's installer step on the person's file with PKEXEC_UID (the
    // caller's uid; "other" names another uid). The step it was asked to run is the shipped one,
    // which trusts no test key.
    void MakePkexecStandIn() {
        const std::string tools = MakeTestFolder("tools");
        m_pkexecRecord = MakeTestFolder("record") + "/pkexec-args";
        // Per the newer-version test the script receives the install step path and then the setup
        // file, so "$2" is the setup file; KESTROVA_TEST_INSTALL_STEP is spliced in as a string
        // literal.
        WriteHostFile(tools + "/pkexec",
                      "#!/bin/sh\n"
                      "printf '%s\\n' \"$@\" > '" +
                          m_pkexecRecord +
                          "'\n"
                          "case \"${TEST_PKEXEC_ANSWER:-}\" in\n"
                          "  12[67]) exit \"$TEST_PKEXEC_ANSWER\" ;;\n"
                          "  other) uid=4343 ;;\n"
                          "  *) uid=$(id -u) ;;\n"
                          "esac\n"
                          "PKEXEC_UID=$uid exec '" KESTROVA_TEST_INSTALL_STEP "' \"$2\"\n");
        fs::permissions(tools + "/pkexec", fs::perms::owner_all);
        // Points the program's tool lookup at this folder, so the script above runs instead of any
        // system pkexec.
        qputenv("KESTROVA_TOOL_PATH", QByteArray::fromStdString(tools));
    }

    bool InstallerRan(int waitMs) {
        // Polls for the record; negated calls with short waits check that nothing ran within that
        // time.
        return WaitUntil([this] { return fs::exists(m_record); }, waitMs);
    }

private slots:
    void initTestCase() {
        ClearProxyVariables();
        InstallXMessageBox();
        // The app folder's libexec holds the install step path that pkexec is expected to receive.
        m_appFolder = std::getenv("KESTROVA_APP_FOLDER");
        m_serviceRoot = MakeTestFolder("service");
        m_record = MakeTestFolder("record") + "/installer-ran";
        // Built once and reused; each test signs, pads or alters its own copy.
        m_installer = BuildInstaller("installer");
        QVERIFY(!m_installer.empty());
        MakePkexecStandIn();
        fs::create_directories(KESTROVA_TEST_PRIVATE_PARENT);
        // Mode 0755 lets group and others read and enter the folder but not write to it.
        fs::permissions(KESTROVA_TEST_PRIVATE_PARENT, fs::perms(0755));
    }

    // Runs before each test and each data row, so every test starts with no setup file, no
    // records, the default pkexec answer and no package marker.
    void init() {
        fs::remove(SetupFile());
        fs::remove(m_record);
        fs::remove(m_pkexecRecord);
        qunsetenv("TEST_PKEXEC_ANSWER");
        fs::remove(PackageMarker());
    }

    void cleanup() { qunsetenv("KESTROVA_UPDATE_URL"); }

    void WindowShowsItsTextsAndIsIdle() {
        // An empty key and no show(): only the initial, idle state is checked.
        CUpdateDlg dialog("");
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Morvane文件保险箱更新程序 V1.0"));
        QCOMPARE(ButtonText(&dialog), kStart);
        QCOMPARE(Status(&dialog), QString());
        auto* bar = FindControl<QProgressBar>(&dialog, CUpdateDlg::kIdProgress);
        QVERIFY(bar);
        QCOMPARE(bar->maximum(), 100);
        QVERIFY(!dialog.Updating());
    }

    void SameVersionEndsWithoutDownload() {
        Serve("1300", &m_installer);
        CUpdateService service(m_serviceRoot);
        PointAt(service);
        CUpdateDlg dialog(TestPublicKeyPem());
        QSignalSpy shown(&dialog, &CUpdateDlg::StatusShown);
        dialog.show();
        QVERIFY(PressButton(&dialog, CUpdateDlg::kIdButton));
        // The button reads kCancel as soon as the check starts, before any reply.
        QCOMPARE(ButtonText(&dialog), kCancel);
        QVERIFY(WaitUntil([&] { return !dialog.Updating(); }));
        QCOMPARE(Status(&dialog), kNoNewVersion);
        QCOMPARE(ButtonText(&dialog), kStart);
        // Exactly two emissions, the first being kChecking; the served version 1300 gives
        // kNoNewVersion, so nothing is downloaded.
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown.at(0).at(0).toString(), kChecking);
        QVERIFY(!fs::exists(SetupFile()));
    }

    void NewerVersionIsDownloadedAndInstalledAfterTheWindowCloses() {
        // The temporary from make_unique lives until the end of this full expression, which covers
        // Serve's write of it.
        Serve("1301\r\n", std::make_unique<std::string>(SignedInstaller(m_installer)).get());
        CUpdateService service(m_serviceRoot);
        PointAt(service);
        QStringList statuses;
        QString boxText, boxCaption;
        bool closedByCountdown = false;
        QElapsedTimer boxTime;
        RunUpdater([&](CUpdateDlg* dialog) {
            connect(dialog, &CUpdateDlg::StatusShown, [&](const QString& s) { statuses << s; });
            // Registered from inside the window so that it catches the completion box shown after
            // the window has closed.
            WhenModal(
                [&](QWidget* box) {
                    boxText = ControlText(FindControl(box, CXMessageBox::kIdText));
                    boxCaption = box->windowTitle();
                    boxTime.start();
                    // Nobody answers: the count-down closes the box.
                    connect(box, &QObject::destroyed, [&] { closedByCountdown = true; });
                },
                20000);
            PressButton(dialog, CUpdateDlg::kIdButton);
        });
        // Not before the window has closed: the program has just returned from it.
        QVERIFY(closedByCountdown);
        // Nobody presses a button, so the box stays open for at least about 4.5 s before the
        // count-down closes it.
        QVERIFY(boxTime.elapsed() >= 4500);
        QCOMPARE(boxText, QString::fromUtf8("更新操作顺利完成!"));
        QCOMPARE(boxCaption, QString::fromUtf8("Morvane文件保险箱更新程序"));
        QCOMPARE(statuses,
                 (QStringList{kChecking, kNewVersion, kConnected, kDownloading, kDownloaded}));
        // The download stays signed and is never run itself: pkexec runs root's installer step
        // on it, which runs its own checked copy.
        QCOMPARE(ReadHostFile(SetupFile()), SignedInstaller(m_installer));
        // The saved download is left readable and writable by its owner only, mode 0600.
        QCOMPARE(fs::status(SetupFile()).permissions(),
                 fs::perms::owner_read | fs::perms::owner_write);
        // The recorded arguments are the app folder's install step path and then the setup file,
        // one per line.
        QCOMPARE(QString::fromStdString(ReadHostFile(m_pkexecRecord)),
                 QString::fromStdString(std::string(std::getenv("KESTROVA_APP_FOLDER")) +
                                        "/libexec/kestrova-update-install\n" + SetupFile() + "\n"));
        QVERIFY(InstallerRan(20000));
        // The installer is started with /VerySilent and without a terminal on stdin.
        QCOMPARE(QString::fromStdString(ReadHostFile(m_record)),
                 QStringLiteral("/VerySilent\nno-tty\n"));
    }

    // A declined prompt, or a step that refuses the file, installs nothing; it is logged and
    // told in exactly one message box.
    void AnInstallStepThatEndsBadlyIsLoggedAndShownOnce_data() {
        // Each row gives the script's answer, the value RunInstallStep must return and the one box
        // text expected.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString declined = QString::fromUtf8("没有得到管理员的授权，新版本没有安装。");
        // For declined prompts the script's exit codes 126 and 127 come back unchanged; for
        // "other" the step's own exit status 3 is expected.
        QTest::newRow("prompt dismissed") << "126" << 126 << declined;
        QTest::newRow("not authorised") << "127" << 127 << declined;
        QTest::newRow("the file is not the caller's")
            << "other" << 3 << QString::fromUtf8("新版本没有安装成功，请重新尝试更新。");
    }
    void AnInstallStepThatEndsBadlyIsLoggedAndShownOnce() {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        // init removes only the file, so the parent folder may be missing.
        fs::create_directories(fs::path(SetupFile()).parent_path());
        WriteHostFile(SetupFile(), SignedInstaller(m_installer));
        qputenv("TEST_PKEXEC_ANSWER", answer.toUtf8());
        QStringList shown;
        // Polls every 20 ms, recording and closing each modal box, so a second box would be
        // counted instead of blocking RunInstallStep.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* box = ActiveModal()) {
                shown << ControlText(FindControl(box, CXMessageBox::kIdText));
                CloseModal(box);
            }
        });
        closer.start(20);
        QCOMPARE(CUpdateApp().RunInstallStep(), status);
        QTest::qWait(200);  // a second box would show by now
        QCOMPARE(shown, QStringList{message});
        QVERIFY(LogText().contains(
            QStringLiteral("The installer step through pkexec ended with %1").arg(status)));
        QVERIFY(!InstallerRan(500));
    }

    void RefusedDownloadEndsInAnErrorAndRunsNothing() {
        Serve("1301", nullptr);  // the download is a 404
        CUpdateService service(m_serviceRoot);
        PointAt(service);
        QStringList statuses;
        bool idleAgain = false;
        RunUpdater([&](CUpdateDlg* dialog) {
            connect(dialog, &CUpdateDlg::StatusShown, [&](const QString& s) { statuses << s; });
            PressButton(dialog, CUpdateDlg::kIdButton);
            // Collected into a flag so that the Escape below still closes the window and lets
            // RunUpdate return.
            idleAgain = WaitUntil([&] { return !dialog->Updating(); }, 10000) &&
                        ButtonText(dialog) == kStart &&
                        FindControl<QProgressBar>(dialog, CUpdateDlg::kIdProgress)->value() == 0;
            // Escape closes the idle window and ends the program.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QVERIFY(idleAgain);
        // kFailed follows kConnected: the announcement was read, but the 404 download failed.
        QCOMPARE(statuses, (QStringList{kChecking, kNewVersion, kConnected, kFailed}));
        QVERIFY(!fs::exists(SetupFile()));
        QVERIFY(!InstallerRan(1000));
    }

    void NoServiceIsANetworkErrorAndASecondClickAsksAgain() {
        // Nothing listens on this port, so the check must end in kNetworkError.
        qputenv("KESTROVA_UPDATE_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(ClosedPort()));
        CUpdateDlg dialog(TestPublicKeyPem());
        dialog.show();
        QVERIFY(PressButton(&dialog, CUpdateDlg::kIdButton));
        QVERIFY(WaitUntil([&] { return !dialog.Updating(); }));
        QCOMPARE(Status(&dialog), kNetworkError);
        QCOMPARE(ButtonText(&dialog), kStart);

        // Reuses the same dialog: after a network error, a second press starts a fresh check.
        Serve("1300", nullptr);
        CUpdateService service(m_serviceRoot);
        PointAt(service);
        QSignalSpy shown(&dialog, &CUpdateDlg::StatusShown);
        QVERIFY(PressButton(&dialog, CUpdateDlg::kIdButton));
        QVERIFY(WaitUntil([&] { return !dialog.Updating(); }));
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown.at(0).at(0).toString(), kChecking);
        QCOMPARE(Status(&dialog), kNoNewVersion);
    }

    void AnInstallationTheDebianPackageMadeShowsTheErrorStatusAndRunsNothing() {
        // With the marker present the run stops with kFailed straight after kNewVersion, before
        // any connection status or download.
        WriteHostFile(PackageMarker(), "apt keeps this installation\n");
        const std::string download = SignedInstaller(m_installer);
        Serve("1301", &download);
        CUpdateService service(m_serviceRoot);
        PointAt(service);
        QStringList statuses;
        RunUpdater([&](CUpdateDlg* dialog) {
            connect(dialog, &CUpdateDlg::StatusShown, [&](const QString& s) { statuses << s; });
            PressButton(dialog, CUpdateDlg::kIdButton);
            QVERIFY(WaitUntil([&] { return !dialog->Updating(); }, 10000));
            QCOMPARE(ButtonText(dialog), kStart);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QCOMPARE(statuses, (QStringList{kChecking, kNewVersion, kFailed}));
        QVERIFY(!fs::exists(SetupFile()));
        QVERIFY(!InstallerRan(500));
    }

    void CancelDuringASlowDownloadEndsAtOnceAndRunsNothing() {
        // About 30 s of download: 600 pieces of 1 KiB, 50 ms apart.
        const std::string big = m_installer + std::string(600 * 1024, '#');
        Serve("1301", std::make_unique<std::string>(SignedInstaller(big)).get());
        CUpdateService service(m_serviceRoot, {"--slow-ms", "50"});
        PointAt(service);
        qint64 closingMs = -1;
        int barDuringDownload = 0;
        RunUpdater([&](CUpdateDlg* dialog) {
            PressButton(dialog, CUpdateDlg::kIdButton);
            QVERIFY(WaitForText(dialog, CUpdateDlg::kIdStatus, kDownloading, 10000));
            // The activity timer moves the bar while the body arrives.
            QVERIFY(WaitForProgress(dialog, CUpdateDlg::kIdProgress, 20, 5000));
            barDuringDownload = FindControl<QProgressBar>(dialog, CUpdateDlg::kIdProgress)->value();
            QCOMPARE(ButtonText(dialog), kCancel);
            QElapsedTimer closing;
            closing.start();
            // Pressing while the button reads kCancel closes the window at once; closingMs must
            // stay under 100 ms.
            PressButton(dialog, CUpdateDlg::kIdButton);
            closingMs = closing.elapsed();
            QVERIFY(!dialog->isVisible());
        });
        QVERIFY(barDuringDownload >= 20);
        QVERIFY2(closingMs >= 0 && closingMs < 100, qPrintable(QString::number(closingMs)));
        QVERIFY(!fs::exists(SetupFile()));
        QVERIFY(!InstallerRan(1000));
    }

    void BadInstallersAreNeverRun_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("short") << "short";
        QTest::newRow("long") << "long";
        QTest::newRow("unsigned") << "unsigned";
        QTest::newRow("tampered") << "tampered";
        QTest::newRow("other key") << "other";
        // Genuine releases replayed by whoever answers the exchange: not newer than this one.
        QTest::newRow("this version again") << "same";
        QTest::newRow("older release") << "older";
        QTest::newRow("earlier trailer") << "earlier";
    }

    void BadInstallersAreNeverRun() {
        QFETCH(QString, kind);
        std::string download = SignedInstaller(m_installer);
        // Every row passes these switches to the service; only "short" and "long" add a
        // --length-delta, with opposite signs.
        std::vector<std::string> switches{"--faults-on", "update.asp"};
        if (kind == "short") switches.insert(switches.end(), {"--length-delta", "100"});
        if (kind == "long") switches.insert(switches.end(), {"--length-delta", "-100"});
        if (kind == "unsigned") download = m_installer;
        // Flips the lowest bit of the middle byte of the signed download.
        if (kind == "tampered") download[download.size() / 2] ^= 1;
        if (kind == "other") download = SignedInstaller(m_installer, TestKey::Other);
        if (kind == "same") {
            // Signed with the trusted key but stamped with kProgramVersionNumber, the running
            // program's own version.
            download = SignedInstaller(m_installer, TestKey::Trusted,
                                       static_cast<uint32_t>(kProgramVersionNumber));
        }
        if (kind == "older") download = SignedInstaller(m_installer, TestKey::Trusted, 1200);
        // Signed without the version stamp that the other signed rows carry.
        if (kind == "earlier") download = SignedInstallerWithoutVersion(m_installer);
        Serve("1301", &download);
        CUpdateService service(m_serviceRoot, switches);
        PointAt(service);
        bool failed = false;
        RunUpdater([&](CUpdateDlg* dialog) {
            PressButton(dialog, CUpdateDlg::kIdButton);
            // Every row expects kFailed within 10 s, then no setup file and no installer run.
            failed = WaitForText(dialog, CUpdateDlg::kIdStatus, kFailed, 10000);
            // The close box ends the program.
            dialog->close();
        });
        QVERIFY(failed);
        QVERIFY(!fs::exists(SetupFile()));
        QVERIFY(!InstallerRan(500));
    }

    void WithoutAKeyANewerVersionEndsInAnErrorBeforeAnyDownload() {
        // A big, slow download: fetching it would take minutes.
        const std::string big = m_installer + std::string(600 * 1024, '#');
        Serve("1301", std::make_unique<std::string>(SignedInstaller(big)).get());
        CUpdateService service(m_serviceRoot, {"--slow-ms", "50"});
        PointAt(service);
        // An empty key: the run must fail once it finds a newer version, before it fetches
        // anything.
        CUpdateDlg dialog("");
        QStringList statuses;
        connect(&dialog, &CUpdateDlg::StatusShown, [&](const QString& s) { statuses << s; });
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(PressButton(&dialog, CUpdateDlg::kIdButton));
        QVERIFY(WaitUntil([&] { return !dialog.Updating(); }, 10000));
        // Finishing in under 5 s despite the slow service shows the download was never started.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(statuses, (QStringList{kChecking, kNewVersion, kFailed}));
        QCOMPARE(ButtonText(&dialog), kStart);
        QVERIFY(!fs::exists(SetupFile()));
    }

    void RightClickOffersTheAboutBox() {
        CUpdateDlg dialog("");
        dialog.show();
        QString entry, aboutTitle;
        // Queued before sending the event, because handling the context menu can block in the
        // menu's own loop; the timer then fires inside that loop.
        QTimer::singleShot(0, [&] {
            QVERIFY(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu && menu->actions().size() == 1);
            entry = menu->actions().first()->text();
            // Registered before trigger(), because triggering opens the about box modally and
            // blocks until it closes.
            WhenModal([&](QWidget* about) {
                aboutTitle = about->windowTitle();
                PressButton(about, CAboutDlg::kIdOkButton);
            });
            menu->actions().first()->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50),
                                dialog.mapToGlobal(QPoint(50, 50)));
        QApplication::sendEvent(&dialog, &event);
        QCOMPARE(entry, QString::fromUtf8("关于 Update(&A)..."));
        // QTRY_COMPARE keeps retrying, since the about box may finish after the menu handling
        // returns.
        QTRY_COMPARE(aboutTitle, QString::fromUtf8("关于文件保险箱更新程序"));
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs the private slots in
// order; the moc include is needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(UpdateDlgTest)
#include "UpdateDlgTest.moc"
