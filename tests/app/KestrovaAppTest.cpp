/*
 * Drives CKestrovaApp end to end on top of the CWindowTest fixture. Each test first sets up the
 * surroundings: the named mutex, the OS version variable, the token groups override, the catalogue
 * file, product key values or the autostart entry. It then runs the app with RunApp, whose
 * callback gets the built main window and whose optional third argument answers modal dialogs.
 * Results are read back from the recorded boxes in Messages(), the log text, the catalogue and the
 * file system. The close-sequence tests call the static RunCloseSequence directly with no window
 * at all.
 */
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "AppTestSupport.h"
#include "WindowTest.h"
#include "dialogs/DlgSetPath.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/AccessToken.h"
#include "platform/NamedMutex.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"
#include "skin/HoverButton.h"

namespace {

// The command line of every run here: a program path with no switch, so no run in this suite is
// silent.
const std::u16string kCommandLine = u"/opt/kestrova/kestrova";
// The texts are compared against the recorded boxes; the OS and administrator texts are also
// expected in the log, with their line break turned into a comma by LogLineOf.
const std::u16string kOsText =
    u"Morvane文件保险箱只能运行在Win2K以及之后的操作系统上\n请切换到合适的操作系统";
const std::u16string kAdminText =
    u"Morvane文件保险箱的运行要求当前用户要具有管理员权限\n请切换到管理员之后再尝试运行";
const std::u16string kSecondText = u"文件保险箱已经有一个实例启动了\n无法运行第二个实例";
const std::u16string kFirstRunText =
    u"程序检测到该程序在本机上是初次运行,请先设定文件保险箱存放的默认路径!";
const std::u16string kCloseQuestion = u"还有保险箱处于打开状态,是否强行关闭所有打开的保险箱?";
const std::u16string kCloseFailed = u"无法关闭打开的保险箱!";

// Lets the UTF-16 constants and the u16string fields of recorded boxes be compared with QString
// columns in QCOMPARE.
QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The log line of a refusal: the message with a comma where it breaks the line.
QString LogLineOf(const std::u16string& message) {
    // For kOsText the two sentences come out as one line joined by a comma; replace works on the
    // temporary QString, so the constant itself is left unchanged.
    return Q(message).replace(QLatin1Char('\n'), QLatin1Char(','));
}

}  // namespace

class KestrovaAppTest : public CWindowTest {
    Q_OBJECT
private slots:
    // Set once for the whole suite: qputenv changes the process environment, which every later
    // RunApp in the suite reads.
    void initTestCase() {
        // The update check of every run asks a port where nothing listens, never the internet.
        qputenv("KESTROVA_UPDATE_URL", "http://127.0.0.1:1");
    }

    // Runs before each test row: the base init comes first, then InitFlag 1 (so no first-run
    // prompt), no OS version override and no token groups override. Rows that want a first run or
    // a refusal set that up themselves.
    void init() {
        CWindowTest::init();
        SetInitFlag(1);
        qunsetenv("KESTROVA_OS_VERSION");
        SetTokenGroupsOverride(std::nullopt);
    }

    // The rows fix the rule expected of IsSilentCommandLine: after blanks and tabs at the end are
    // ignored, the line must end with /silent in any case, and something must come before the
    // switch. So "x/silent" (8 characters) counts, "/silent" alone (7) does not, and neither does
    // "   /silent  ", whose surrounding blanks do not count as what comes before. Any argument
    // after the switch also turns it off.
    void silentFlag_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("silent");
        QTest::newRow("lower case") << "/opt/kestrova/kestrova /silent" << true;
        QTest::newRow("upper case") << "/opt/kestrova/kestrova /SILENT" << true;
        QTest::newRow("mixed case") << "\"/opt/kestrova/kestrova\" /Silent" << true;
        QTest::newRow("trailing blanks") << "/opt/kestrova/kestrova /silent   \t" << true;
        QTest::newRow("another argument after it") << "/opt/kestrova/kestrova /silent x" << false;
        QTest::newRow("a bare switch of 7") << "/silent" << false;
        QTest::newRow("a bare switch in blanks") << "   /silent  " << false;
        QTest::newRow("one character more") << "x/silent" << true;
        QTest::newRow("no switch") << "/opt/kestrova/kestrova" << false;
    }
    // Only the static check is called; no app is built.
    void silentFlag() {
        QFETCH(QString, commandLine);
        QFETCH(bool, silent);
        QCOMPARE(CKestrovaApp::IsSilentCommandLine(commandLine.toStdU16String()), silent);
    }

    // Each refusal ends the start with its log line and its error box, in the order mutex,
    // system, administrator, catalogue; nothing after it runs.
    void startRefusals_data() {
        QTest::addColumn<bool>("secondInstance");
        QTest::addColumn<QString>("osVersion");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<QString>("catalogue");  // what lies at its name; empty: a good one
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");
        // The mutex is checked first: the second row adds an old system and a non-administrator
        // and still expects only the second-instance box, whose log line is a different text from
        // the box.
        QTest::newRow("second instance") << true << "" << true << "" << Q(kSecondText)
                                         << "已经有一个实例在运行了,无法运行第二个实例";
        QTest::newRow("second instance by a non-administrator on an old system")
            << true << "2.4.0" << false << "" << Q(kSecondText)
            << "已经有一个实例在运行了,无法运行第二个实例";
        // The version goes in through KESTROVA_OS_VERSION; each of these three values, the word
        // fail included, is expected to give the system refusal.
        QTest::newRow("NT 4") << false << "2.4.0" << true << "" << Q(kOsText) << LogLineOf(kOsText);
        QTest::newRow("not the NT family")
            << false << "1.5.0" << true << "" << Q(kOsText) << LogLineOf(kOsText);
        QTest::newRow("version query fails")
            << false << "fail" << true << "" << Q(kOsText) << LogLineOf(kOsText);
        // An empty version keeps the override unset, so only the missing administrator group
        // refuses the start.
        QTest::newRow("non-administrator on a supported system")
            << false << "" << false << "" << Q(kAdminText) << LogLineOf(kAdminText);
        // For the catalogue rows the box text and the log line are the same. The earlier checks
        // passed, so this box is the last one shown.
        QTest::newRow("unreadable catalogue") << false << "" << true << "unclosed"
                                              << "加载初始数据失败"
                                              << "加载初始数据失败";
        // Only a missing file is made anew: a link at its name is not followed, nor replaced.
        QTest::newRow("catalogue a dangling link") << false << "" << true << "dangling link"
                                                   << "加载初始数据失败"
                                                   << "加载初始数据失败";
    }
    void startRefusals() {
        QFETCH(bool, secondInstance);
        QFETCH(QString, osVersion);
        QFETCH(bool, administrator);
        QFETCH(QString, catalogue);
        QFETCH(QString, message);
        QFETCH(QString, logLine);

        // other stands for the instance already running. It holds the named mutex that the app
        // then finds taken, and it must outlive the run for that.
        CNamedMutex other;
        if (secondInstance)
            QCOMPARE(other.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
        if (!osVersion.isEmpty()) qputenv("KESTROVA_OS_VERSION", osVersion.toUtf8());
        // Replaces the user's token groups with a list holding one SID from MakeSid, which the
        // rows expect not to count as administrator.
        if (!administrator) SetTokenGroupsOverride(std::vector<Sid>{MakeSid(22, {2, 1000})});
        std::string host;
        // The catalogue path is in Windows form; WindowsToHost maps it to the host file that the
        // rows then overwrite or replace, and returns 0 when it succeeds.
        QCOMPARE(WindowsToHost(Catalogue().CatalogueFilePath(), host), 0u);
        // An unclosed element leaves a file that exists but cannot be read, so the start fails at
        // loading instead of taking the missing-file path that writes a new catalogue.
        if (catalogue == "unclosed") {
            QFile file(QString::fromStdString(host));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<Kestrova><unclosed");
        } else if (catalogue == "dangling link") {
            // The link points at a name that does not exist. The checks at the end expect both the
            // link and its missing target to be left as they were, and then remove the link.
            std::filesystem::remove(host);
            std::filesystem::create_symlink(host + ".elsewhere", host);
        }

        CKestrovaApp app(kCommandLine);
        bool windowBuilt = false;
        // Were the window ever built, the callback would close it at once so the run still ends;
        // windowBuilt staying false proves the refusal stops the start before any window is made.
        const int exitCode = RunApp(app, [&](CDlgMain& window) {
            windowBuilt = true;
            window.RequestClose();
        });
        // A refused start still answers 0.
        QCOMPARE(exitCode, 0);
        QVERIFY(!windowBuilt);
        // The refusal box is expected last, with the error icon and the product title as its
        // caption.
        const auto shown = Messages().Shown();
        QVERIFY(!shown.empty());
        QCOMPARE(Q(shown.back().text), message);
        QCOMPARE(shown.back().style, uint32_t(kMbIconError));
        QCOMPARE(Q(shown.back().caption), Q(kProductTitle));
        const QString log = LogText();
        // The failure message is the log's last 400 characters, so the tail of this run's log is
        // shown when the line is missing.
        QVERIFY2(log.contains(logLine), qPrintable(log.right(400)));
        // The success line of the catalogue load must never appear, since each refusal comes
        // before or at that load.
        QVERIFY(!log.contains("加载初始数据成功"));
        // The running instance keeps its mutex.
        if (secondInstance) QVERIFY(other.IsHeld());
        // Without a catalogue fault the refusal box is the only one shown; the catalogue rows skip
        // this count.
        if (catalogue.isEmpty()) QCOMPARE(shown.size(), size_t(1));
        if (catalogue == "dangling link") {
            QVERIFY(std::filesystem::is_symlink(host));
            QVERIFY(!std::filesystem::exists(host + ".elsewhere"));
            std::filesystem::remove(host);
        }
    }

    // A person's first start: no catalogue yet (the installation wrote none in their home). The
    // manager writes an empty one, and the start goes on to the first-run prompt and the window.
    void aFirstStartWithoutACatalogueGetsTheFirstRunPrompt() {
        std::string host;
        QCOMPARE(WindowsToHost(Catalogue().CatalogueFilePath(), host), 0u);
        // remove must return true: the fixture's catalogue existed, so this run really starts
        // without one.
        QVERIFY(std::filesystem::remove(host));
        // Deleting InitFlag makes this a first run, which brings the first-run prompt and the path
        // dialog.
        OpenProductKey().DeleteValue(u"InitFlag");
        // Answers the path dialog with a path and OK. If the dialog is still visible after that,
        // it is closed so a wrong dialog cannot keep the run from ending.
        const auto setPath = [](QWidget* modal) {
            TypeInto(modal, CDlgSetPath::kIdPath, "C:\\boxes\\first");
            PressButton(modal, CDlgSetPath::kIdOkButton);
            if (modal->isVisible()) CloseModal(modal);  // astray: end the run
        };
        CKestrovaApp app(kCommandLine);
        bool windowShown = false;
        const auto during = [&](CDlgMain& window) {
            windowShown = window.isVisible();
            window.RequestClose();
        };
        // The third argument answers the modal dialogs; the second gets the window once it is
        // built.
        QCOMPARE(RunApp(app, during, setPath), 0);
        QVERIFY(windowShown);
        QVERIFY(std::filesystem::is_regular_file(host));
        // Only the log after the last start marker is searched, so lines left by earlier tests in
        // the same log cannot satisfy the checks.
        const QString log = LogText().mid(LogText().lastIndexOf(">>>> 程序启动"));
        QVERIFY2(log.contains("加载初始数据成功"), qPrintable(log.right(400)));
        QVERIFY(!log.contains("加载初始数据失败"));
        const auto shown = Messages().Shown();
        QVERIFY(!shown.empty());
        // The first-run prompt is the first box shown, before anything the path dialog may add.
        QCOMPARE(Q(shown.front().text), Q(kFirstRunText));
        // The catalogue written anew holds no boxes.
        QCOMPARE(Catalogue().Count(), size_t(0));
    }

    // The driver service fails in the test machine (no driver file to start); the program runs
    // anyway, logs its start and end, and answers 0.
    void aRunLogsItsStartAndEndAndSurvivesTheDriverService() {
        CKestrovaApp app(kCommandLine);
        bool windowShown = false;
        const int exitCode = RunApp(app, [&](CDlgMain& window) {
            windowShown = window.isVisible();
            window.RequestClose();
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(windowShown);
        const QString log = LogText();
        // lastIndexOf picks this run's start marker. Each later search starts there, and the exit
        // line must come after the success line.
        const qsizetype start = log.lastIndexOf(">>>> 程序启动");
        QVERIFY(start >= 0);
        QVERIFY(log.indexOf("加载初始数据成功", start) > start);
        QVERIFY(log.indexOf("<<<< 程序退出", start) > log.indexOf("加载初始数据成功", start));
        // The mutex went with the run: another start would get it.
        CNamedMutex next;
        // Created, not a result for an existing mutex, shows that the ended run released it.
        QCOMPARE(next.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
    }

    // At each start the autostart entry is made to agree with the catalogue's mode: one that the
    // desktop switched off or a reinstallation removed comes back, in this version's form; one
    // left behind for a mode started by hand goes.
    void startMakesTheAutostartEntryAgreeWithTheMode_data() {
        // 1 turns the start-with-the-system mode on and 0 turns it off; it is saved into the
        // catalogue before the run.
        QTest::addColumn<int>("loadOnStart");
        QTest::addColumn<QString>("entryBefore");  // empty: none
        QTest::newRow("on, no entry") << 1 << "";
        QTest::newRow("on, switched off by the desktop")
            << 1 << "[Desktop Entry]\nType=Application\nExec=x /silent\nHidden=true\n";
        QTest::newRow("off, an earlier version's entry")
            << 0 << "[Desktop Entry]\nType=Application\nExec=pkexec /opt/kestrova/kestrova\n";
    }
    void startMakesTheAutostartEntryAgreeWithTheMode() {
        QFETCH(int, loadOnStart);
        QFETCH(QString, entryBefore);
        Catalogue().SetLoadOnStart(loadOnStart);
        QVERIFY(Catalogue().Save());
        // The entry's folder comes from KESTROVA_AUTOSTART_DIR. Any entry is removed first, so
        // each row starts only from its own entryBefore.
        const std::filesystem::path entry =
            std::filesystem::path(qEnvironmentVariable("KESTROVA_AUTOSTART_DIR").toStdString()) /
            "QelKestrova.desktop";
        std::filesystem::remove(entry);
        if (!entryBefore.isEmpty()) {
            std::filesystem::create_directories(entry.parent_path());
            std::ofstream(entry) << entryBefore.toStdString();
        }
        CKestrovaApp app(kCommandLine);
        QCOMPARE(RunApp(app, [](CDlgMain& window) { window.RequestClose(); }), 0);
        // With the mode off, the entry must be gone whatever it held, here an earlier version's
        // Exec line.
        if (loadOnStart == 0) {
            QVERIFY(!std::filesystem::exists(entry));
            return;
        }
        std::ifstream in(entry);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string program;
        // The expected lines use the program path in host form, converted the same way as the
        // catalogue path.
        QCOMPARE(WindowsToHost(GetModuleFilePath(), program), 0u);
        // Exec must run the program with /silent, TryExec must name the program alone, and Hidden
        // must be gone, so an entry that the desktop switched off comes back in this form.
        QVERIFY2(text.find("\nExec=" + program + " /silent\n") != std::string::npos, text.c_str());
        QVERIFY2(text.find("\nTryExec=" + program + "\n") != std::string::npos, text.c_str());
        QVERIFY2(text.find("Hidden") == std::string::npos, text.c_str());
    }

    // The path dialog of the first run is the real one: without a stored path it cannot be
    // cancelled until one is set; with one (left by an earlier installation) it can. Either way
    // the next start asks nothing.
    void firstRunPromptsOnceForThePath_data() {
        QTest::addColumn<QString>("storedPath");
        QTest::addColumn<QString>("pathAfter");
        QTest::newRow("no path yet: cancel refused, one set") << ""
                                                              << "C:\\boxes\\first";
        QTest::newRow("a path already: cancelled") << "C:\\boxes"
                                                   << "C:\\boxes";
    }
    void firstRunPromptsOnceForThePath() {
        QFETCH(QString, storedPath);
        QFETCH(QString, pathAfter);
        // An empty stored path makes the dialog refuse Cancel; a stored one lets Cancel end it and
        // keep that path.
        Catalogue().SetDefaultDataPath(storedPath.toStdU16String());
        QVERIFY(Catalogue().Save());
        // Deleting InitFlag makes the first of the two runs below a first run in both rows.
        OpenProductKey().DeleteValue(u"InitFlag");
        QStringList dialogs;
        // Tries Cancel first. If the dialog closed, the stored path stays; otherwise Cancel was
        // refused, so a path is typed and OK pressed.
        const auto setPath = [&](QWidget* modal) {
            dialogs << modal->metaObject()->className();
            PressButton(modal, CDlgSetPath::kIdCancelButton);
            if (!modal->isVisible()) return;
            TypeInto(modal, CDlgSetPath::kIdPath, "C:\\boxes\\first");
            PressButton(modal, CDlgSetPath::kIdOkButton);
            if (modal->isVisible()) CloseModal(modal);  // astray: end the run
        };
        const auto closeAtOnce = [](CDlgMain& window) { window.RequestClose(); };
        // Two runs in a row: the first ends the first-run state, so across both runs only one
        // dialog and one prompt may appear.
        for (int run = 0; run < 2; ++run) {
            CKestrovaApp app(kCommandLine);
            QCOMPARE(RunApp(app, closeAtOnce, setPath), 0);
        }
        QCOMPARE(dialogs, QStringList{"CDlgSetPath"});
        int prompts = 0;
        int refusals = 0;
        for (const MessageBoxRequest& box : Messages().Shown()) {
            // The box shown when Cancel is pressed with no path set; it is expected once in the
            // empty-path row and never in the other.
            if (box.text == u"保险箱默认存放路径不能为空,必须设定!") ++refusals;
            if (box.text != kFirstRunText) continue;
            ++prompts;
            QCOMPARE(box.style, uint32_t(kMbIconInformation));
        }
        QCOMPARE(prompts, 1);
        QCOMPARE(refusals, storedPath.isEmpty() ? 1 : 0);
        QCOMPARE(QString::fromStdU16String(Catalogue().DefaultDataPath()), pathAfter);
    }

    // A closed box and a device number of 5 in the product key: with nothing open the sequence
    // asks nothing, returns true, and resets the stored device number to 0.
    void closeSequenceWithoutOpenBoxesAsksNothing() {
        OpenProductKey().SetValue(u"KestrovaDeviceNumber", 5u, REG_DWORD);
        AddBox(u"closed");
        QVERIFY(CKestrovaApp::RunCloseSequence(nullptr));
        QVERIFY(Messages().Shown().empty());
        QCOMPARE(DeviceNumberValue(), 0u);
    }

    // Two open boxes: the question first; Yes closes every box it can, also after a failure.
    void closeSequenceWithOpenBoxes_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("secondFails");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("firstOpenAfter");
        QTest::addColumn<bool>("secondOpenAfter");
        // ends is what RunCloseSequence returns and also decides whether the device number is
        // reset. One failed close makes it return false even though Yes was answered.
        QTest::newRow("Yes closes both") << int(kIdYes) << false << true << false << false;
        QTest::newRow("No changes nothing") << int(kIdNo) << false << false << true << true;
        QTest::newRow("one fails, the other still closes")
            << int(kIdYes) << true << false << false << true;
    }
    void closeSequenceWithOpenBoxes() {
        QFETCH(int, answer);
        QFETCH(bool, secondFails);
        QFETCH(bool, ends);
        QFETCH(bool, firstOpenAfter);
        QFETCH(bool, secondOpenAfter);

        OpenProductKey().SetValue(u"KestrovaDeviceNumber", 5u, REG_DWORD);
        OpenOn(u"alpha", u'H');
        OpenOn(u"beta", u'K');
        // The fake device on K fails the close control code with the value 5, so only beta stays
        // open and the failure box follows the question.
        if (secondFails) FakeDevice(u'K').Fail(IOCTL_VDISK_CLOSE_FILE, 5);
        // The answer is taken by the next question box, here the close question.
        Messages().Answer(answer);

        QCOMPARE(CKestrovaApp::RunCloseSequence(nullptr), ends);
        const auto shown = Messages().Shown();
        QVERIFY(!shown.empty());
        QCOMPARE(shown.front().text, kCloseQuestion);
        QCOMPARE(shown.front().style, uint32_t(kMbYesNo | kMbIconQuestion));
        QCOMPARE(shown.size(), size_t(secondFails ? 2 : 1));
        if (secondFails) {
            QCOMPARE(shown.back().text, kCloseFailed);
            QCOMPARE(shown.back().style, uint32_t(kMbIconError));
        }
        QCOMPARE(IsOpen(u"alpha"), firstOpenAfter);
        QCOMPARE(IsOpen(u"beta"), secondOpenAfter);
        // 5 stays whenever the sequence did not end, after No or after a failure.
        QCOMPARE(DeviceNumberValue(), ends ? 0u : 5u);
    }

    // The close button runs the close sequence; a declined question keeps the program running.
    void theCloseButtonEndsTheRunOnlyWhenTheSequenceAgrees() {
        // alpha is open on H. The first click meets the queued No, so the window must keep
        // running.
        OpenOn(u"alpha", u'H');
        Messages().Answer(kIdNo);
        CKestrovaApp app(kCommandLine);
        bool keptRunning = false;
        const int exitCode = RunApp(app, [&](CDlgMain& window) {
            QTest::mouseClick(window.Button(CDlgMain::kIdClose), Qt::LeftButton);
            // Checked between the two clicks: after No the window is still running and still
            // visible.
            keptRunning = window.IsRunning() && window.isVisible();
            QTest::mouseClick(window.Button(CDlgMain::kIdClose), Qt::LeftButton);  // Yes now
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(keptRunning);
        // After the second click ends the run, alpha is closed.
        QVERIFY(!IsOpen(u"alpha"));
    }

private:
    // Adds a box with password secret and puts it on the given letter. It gives that letter a fake
    // device and opens the box through the catalogue, so the close tests find a box that is really
    // open.
    void OpenOn(const std::u16string& name, char16_t letter) {
        SafeBox box = AddBox(name, 8, u"secret");
        box.driveLetter = letter;
        QVERIFY(Catalogue().Update(box));
        FakeDevice(letter);
        bool letterBusy = false;
        QVERIFY(Catalogue().OpenBox(name, u"secret", false, letterBusy));
    }

    // Also false when no box of that name is in the catalogue.
    bool IsOpen(const std::u16string& name) {
        SafeBox box;
        return Catalogue().Find(name, box) && box.mounted != 0;
    }
};

QTEST_MAIN(KestrovaAppTest)
#include "KestrovaAppTest.moc"
