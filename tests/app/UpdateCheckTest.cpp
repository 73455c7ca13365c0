#include "app/UpdateCheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "LocalServers.h"
#include "WindowTest.h"
#include "skin/XMessageBoxHandler.h"

namespace {

using namespace std::chrono_literals;

const std::u16string kQuestion = u"程序检测到文件保险箱有新版本存在,是否下载最新版本?";

QString AppFolder() {
    return qEnvironmentVariable("KESTROVA_APP_FOLDER");
}

QString PackageMarker() {
    return AppFolder() + "/debian-package";
}

QString UpdaterMark() {
    return AppFolder() + "/updater-started";
}

// A stand-in updater: "update" in the program folder, marking that it was started.
void InstallStandInUpdater() {
    const QString path = AppFolder() + "/update";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/updater-started\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// What one start's update check did with the main window running.
struct Outcome {
    bool closedByCheck = false;  // the check's close request ended the run
    bool checkEnded = false;
};

// Runs the main window with an update check against `baseUrl`; the run ends by the check's
// close request or, failing that, once the check has ended (plus a moment) or after a limit.
Outcome RunWithCheck(const std::string& baseUrl) {
    qputenv("KESTROVA_UPDATE_URL", QByteArray::fromStdString(baseUrl));
    CDlgMain window(false);
    CUpdateCheck check;
    check.SetMainWindow(&window);
    check.Start();
    bool closedByUs = false;
    QTimer watch;
    QElapsedTimer sinceEnd;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!check.IsFinished()) return;
        if (!sinceEnd.isValid()) sinceEnd.start();
        if (sinceEnd.elapsed() < 300) return;  // a queued close request still to come
        closedByUs = true;
        window.OnCommand(CDlgMain::kCommandExit);
    });
    watch.start(20);
    // Bound to the window: a run that ended sooner must not leave it to fire into a later test.
    QTimer::singleShot(15000, &window, [&] {
        closedByUs = true;
        window.OnCommand(CDlgMain::kCommandExit);
    });
    window.Run();
    Outcome outcome;
    outcome.checkEnded = check.Finish(100ms);
    outcome.closedByCheck = !closedByUs;
    return outcome;
}

}  // namespace

class UpdateCheckTest : public CWindowTest {
    Q_OBJECT
private slots:
    void initTestCase() { ClearProxyVariables(); }

    void init() {
        CWindowTest::init();
        QFile::remove(UpdaterMark());
        QFile::remove(AppFolder() + "/update");
        QFile::remove(PackageMarker());
    }

    // The service's answer, the user's answer, and what follows: only a newer version asks, and
    // only Yes starts the updater and closes the program. Failures stay silent.
    void answers_data() {
        QTest::addColumn<QString>("version");  // empty: no version file, a 404
        QTest::addColumn<QString>("status");   // forced status, or empty
        QTest::addColumn<int>("userAnswer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("updated");
        QTest::newRow("this release") << "1300"
                                      << "" << int(kIdYes) << false << false;
        QTest::newRow("newer, Yes") << "1301"
                                    << "" << int(kIdYes) << true << true;
        QTest::newRow("newer, No") << "1301"
                                   << "" << int(kIdNo) << true << false;
        QTest::newRow("newer with a line end") << "1310\r\n"
                                               << "" << int(kIdYes) << true << true;
        QTest::newRow("letters") << "abc"
                                 << "" << int(kIdYes) << false << false;
        QTest::newRow("empty") << ""
                               << "" << int(kIdYes) << false << false;
        QTest::newRow("404") << "1301"
                             << "404" << int(kIdYes) << false << false;
        QTest::newRow("500") << "1301"
                             << "500" << int(kIdYes) << false << false;
    }
    void answers() {
        QFETCH(QString, version);
        QFETCH(QString, status);
        QFETCH(int, userAnswer);
        QFETCH(bool, asked);
        QFETCH(bool, updated);

        InstallStandInUpdater();
        const std::string root = MakeTestFolder("service");
        WriteHostFile(root + "/index.asp", version.toStdString());
        std::vector<std::string> switches;
        if (!status.isEmpty()) switches = {"--status", status.toStdString()};
        CUpdateService service(root, switches);
        QVERIFY(service.Running());
        Messages().Answer(userAnswer);

        const Outcome outcome = RunWithCheck(service.BaseUrl());
        QVERIFY(outcome.checkEnded);
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(asked ? 1 : 0));
        if (asked) {
            QCOMPARE(shown[0].text, kQuestion);
            QCOMPARE(shown[0].caption, std::u16string(kProductTitle));
            QCOMPARE(shown[0].style, uint32_t(kMbYesNo));  // Yes and No, no icon
            QCOMPARE(shown[0].countdownSeconds, 5u);
            QVERIFY(shown[0].owner != nullptr);
        }
        QCOMPARE(outcome.closedByCheck, updated);
        if (updated) QVERIFY(WaitUntil([] { return QFile::exists(UpdaterMark()); }));
        QTest::qWait(100);
        QCOMPARE(QFile::exists(UpdaterMark()), updated);
    }

    // In an installation the Debian package made the updater fetches nothing: a newer version
    // is logged, not offered, and the program goes on.
    void aPackageInstallationIsNotOfferedTheDownload() {
        InstallStandInUpdater();
        WriteHostFile(PackageMarker().toStdString(), "apt keeps this installation\n");
        const std::string root = MakeTestFolder("service");
        WriteHostFile(root + "/index.asp", "1301");
        CUpdateService service(root);
        Messages().Answer(kIdYes);
        const Outcome outcome = RunWithCheck(service.BaseUrl());
        QVERIFY(outcome.checkEnded);
        QVERIFY(!outcome.closedByCheck);
        QVERIFY(Messages().Shown().empty());
        QTest::qWait(100);
        QVERIFY(!QFile::exists(UpdaterMark()));
        QVERIFY(LogText().contains("Debian"));
    }

    // Nobody answers: the count-down takes Yes after 5 seconds (the real box).
    void theCountdownAnswersYes() {
        InstallStandInUpdater();
        const std::string root = MakeTestFolder("service");
        WriteHostFile(root + "/index.asp", "1301");
        CUpdateService service(root);
        CXMessageBoxHandler realBoxes;
        IMessageBoxHandler* recorder = SetMessageBoxHandler(&realBoxes);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = RunWithCheck(service.BaseUrl());
        SetMessageBoxHandler(recorder);
        QVERIFY(outcome.closedByCheck);
        QVERIFY(clock.elapsed() >= 4500);
        QVERIFY(WaitUntil([] { return QFile::exists(UpdaterMark()); }));
    }

    // The updater cannot be started: the program stays open and tells the user, who said Yes,
    // and its log.
    void anUpdaterThatDoesNotStartKeepsTheProgramOpen() {
        const std::string root = MakeTestFolder("service");
        WriteHostFile(root + "/index.asp", "1301");
        CUpdateService service(root);
        const Outcome outcome = RunWithCheck(service.BaseUrl());
        QVERIFY(outcome.checkEnded);
        QVERIFY(!outcome.closedByCheck);
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[1].text, std::u16string(u"无法启动升级程序!"));
        QCOMPARE(shown[1].caption, std::u16string(kProductTitle));
        QCOMPARE(shown[1].style, uint32_t(kMbIconError | kMbOk));
        QCOMPARE(shown[1].owner, shown[0].owner);  // the main window
        QVERIFY(shown[1].owner != nullptr);
        QVERIFY(LogText().contains("无法启动升级程序"));
    }

    // Quitting while the check waits, for the network or for a window that never comes: it
    // ends within the grace period, without a question.
    void quittingCutsTheCheckShort_data() {
        QTest::addColumn<bool>("waitsForNetwork");
        QTest::newRow("for the network") << true;
        QTest::newRow("for the main window") << false;
    }
    void quittingCutsTheCheckShort() {
        QFETCH(bool, waitsForNetwork);
        std::unique_ptr<CRawHttpServer> silent;
        std::unique_ptr<CUpdateService> service;
        if (waitsForNetwork) {
            silent = std::make_unique<CRawHttpServer>(std::vector<RawReply>{{"", true}});
            qputenv("KESTROVA_UPDATE_URL", QByteArray::fromStdString(silent->Url("")));
        } else {
            const std::string root = MakeTestFolder("service");
            WriteHostFile(root + "/index.asp", "1301");
            service = std::make_unique<CUpdateService>(root);
            qputenv("KESTROVA_UPDATE_URL", QByteArray::fromStdString(service->BaseUrl()));
        }
        CUpdateCheck check;
        check.Start();
        QTest::qWait(waitsForNetwork ? 300 : 1500);
        QVERIFY(!check.IsFinished());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(check.Finish(100ms));
        QVERIFY(clock.elapsed() < 150);
        if (silent) silent->Release();
        QVERIFY(Messages().Shown().empty());
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "UpdateCheckTest.moc"
