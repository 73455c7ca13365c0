/*
 * Checks the settings pane of the main window: where its labels and links sit and what they show,
 * and what happens when its switches and links are clicked. A few helpers read the state the pane
 * writes: the HKLM Run value, the Exec line of the autostart desktop entry, and the start mode
 * saved in the catalogue file. That lets each test check all three places against the switch text.
 * StartIn first puts the catalogue and the Run value into a known state. Message boxes and modal
 * dialogs are recorded by the CWindowTest fixture and the script helpers, not shown to a user.
 */
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ModalScript.h"
#include "OpenerRecorder.h"
#include "WindowTest.h"
#include "app/PaneKestrova.h"
#include "dialogs/DlgSetPath.h"
#include "engine/Reg.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"
#include "skin/FadeLabel.h"
#include "skin/LinkLabel.h"
#include "skin/SwitchLink.h"

namespace fs = std::filesystem;

namespace {

// Key under HKEY_LOCAL_MACHINE whose QelKestrova value the pane writes when start with the system
// is chosen and deletes when it is turned off.
constexpr const char16_t* kRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Colour every link must show, both at rest and after a link failed to open.
const QColor kGreen(0, 153, 51);

fs::path AutostartEntry() {
    // The folder is read from KESTROVA_AUTOSTART_DIR on every call, so tests that remove or
    // replace that folder see the change at once.
    return fs::path(std::getenv("KESTROVA_AUTOSTART_DIR")) / "QelKestrova.desktop";
}

// The Run value, or a null text when there is none.
QString RunValue() {
    // Queried in two steps: the first call with a null buffer only reports the size in bytes, and
    // the second fills a buffer of that size.
    CReg run(HKEY_LOCAL_MACHINE, kRunKey, KEY_READ);
    uint32_t type = 0;
    uint32_t size = 0;
    if (RegQueryValueEx(run.GetHandle(), u"QelKestrova", &type, nullptr, &size) != 0)
        return QString();
    // The size is in bytes and each char16_t unit takes two. A value "ab" stored with its
    // terminator reports 6 bytes, giving 3 units, and the loop below strips the trailing null to
    // leave 2.
    std::u16string text(size / 2, u'\0');
    if (RegQueryValueEx(run.GetHandle(), u"QelKestrova", &type, text.data(), &size) != 0)
        return QString();
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return QString::fromStdU16String(text);
}

// The Exec line of the autostart entry, or a null text when there is none.
QString AutostartExec() {
    // A missing entry fails to open and gives a null text. An entry that opens but has no Exec
    // line gives an empty but non-null text.
    std::ifstream in(AutostartEntry());
    if (!in) return QString();
    for (std::string line; std::getline(in, line);) {
        // substr(5) drops the "Exec=" prefix, so only the command is returned.
        if (line.starts_with("Exec=")) return QString::fromStdString(line.substr(5));
    }
    return QStringLiteral("");
}

int32_t SavedLoadOnStart() {
    // A fresh catalogue is loaded from the file, so this sees what the pane saved, not the shared
    // in-memory catalogue. It gives -1 when the file cannot be loaded, for example after a test
    // removed it.
    SafeBoxCatalogue saved(g_catalogue.CatalogueFilePath());
    return saved.Load() ? saved.LoadOnStart() : -1;
}

}  // namespace

class PaneSettingsTest : public CWindowTest {
    Q_OBJECT
private:
    static QString SwitchText(CPaneKestrova& pane) {
        // Text of the start mode switch, which names the current mode.
        return ControlText(FindControl(&pane, CPaneKestrova::kIdStartModeSwitch));
    }
    // Starts in the given mode, the registry agreeing.
    void StartIn(bool loadOnStart) {
        // The mode is saved to the catalogue file as well as set in memory, so SavedLoadOnStart
        // agrees before the pane is made.
        Catalogue().SetLoadOnStart(loadOnStart ? 1 : 0);
        QVERIFY(Catalogue().Save());
        CReg run(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS);
        if (loadOnStart) {
            // A fixed command is written here, unlike the one the pane writes from the module
            // path, so only the pane's own write matches GetModuleFilePath in
            // autostartSwitchesOnAndOff.
            run.SetValue(u"QelKestrova", u"\"C:\\app\\kestrova\" /silent", REG_SZ);
        } else if (!RunValue().isNull()) {
            run.DeleteValue(u"QelKestrova");
        }
    }

private slots:
    // Each label is a fading label at a fixed place with a 100 ms fade.
    void theRowsLinksAndVersionSitAtTheirPlaces() {
        CPaneKestrova pane;
        const struct {
            int id;
            QPoint place;
            const char* text;
        } labels[] = {{CPaneKestrova::kIdStartModeLabel, {446, 49}, "程序启动方式"},
                      {CPaneKestrova::kIdUpgradeLabel, {446, 69}, "自动升级功能开启"},
                      {CPaneKestrova::kIdDefaultPathLabel, {446, 89}, "设置默认保存路径"},
                      {CPaneKestrova::kIdVersion, {446, 145}, "当前程序版本: V 1.3.0.0"}};
        for (const auto& expected : labels) {
            auto* label = FindControl<CFadeLabel>(&pane, expected.id);
            QVERIFY(label);
            QCOMPARE(label->pos(), expected.place);
            QCOMPARE(label->Text(), QString::fromUtf8(expected.text));
            QCOMPARE(label->Duration(), 100);
        }
        const struct {
            int id;
            QPoint place;
            const char* text;
            const char* path;  // null for a switch
        } links[] = {
            {CPaneKestrova::kIdStartModeSwitch, {590, 50}, "手工启动", nullptr},
            {CPaneKestrova::kIdUpgradeSwitch, {590, 70}, "升级设置", nullptr},
            {CPaneKestrova::kIdDefaultPathSwitch, {590, 90}, "系统设置", nullptr},
            {CPaneKestrova::kIdLinkIntroduction,
             {446, 210},
             "全免费文件保险箱问世",
             "/kestrova/index.asp"},
            {CPaneKestrova::kIdLinkGuide, {446, 230}, "文件保险箱使用指南", "/kestrova/help.asp"},
            {CPaneKestrova::kIdLinkDefaultPath,
             {446, 250},
             "文件保险箱默认保存路径说明",
             "/kestrova/help2.asp"},
            {CPaneKestrova::kIdLinkForum,
             {446, 270},
             "文件保险箱专用讨论区",
             "/bbs/ShowForum.asp?ForumID=10"},
            {CPaneKestrova::kIdLinkMore, {590, 300}, "了解更多 >>", "/"},
        };
        // Every link is green, not underlined, and sized exactly to its single line of text.
        for (const auto& expected : links) {
            auto* link = FindControl<CLinkLabel>(&pane, expected.id);
            QVERIFY(link);
            QCOMPARE(link->pos(), expected.place);
            QCOMPARE(link->text(), QString::fromUtf8(expected.text));
            QCOMPARE(link->CurrentColour(), kGreen);
            QVERIFY(!link->font().underline());
            QCOMPARE(link->size(),
                     QFontMetrics(link->font()).size(Qt::TextSingleLine, link->text()));
            // Rows with no path must be switch links, and rows with a path must be plain links.
            QCOMPARE(qobject_cast<CSwitchLink*>(link) != nullptr, expected.path == nullptr);
            if (expected.path) {
                QVERIFY(link->URL().startsWith("http"));
                QVERIFY(link->URL().endsWith(QString::fromUtf8(expected.path)));
                // Each path starts with "/", so this catches a base address that ends with "/" and
                // would form "//kestrova/index.asp".
                QVERIFY(!link->URL().endsWith(QStringLiteral("/") + expected.path));
            }
        }
    }

    void theSwitchShowsTheModeOfTheCatalogue_data() {
        QTest::addColumn<int>("loadOnStart");
        QTest::addColumn<QString>("text");
        QTest::newRow("by hand") << 0 << QStringLiteral("手工启动");
        QTest::newRow("with the system") << 1 << QStringLiteral("开机启动");
    }
    void theSwitchShowsTheModeOfTheCatalogue() {
        QFETCH(int, loadOnStart);
        QFETCH(QString, text);
        // The mode is set in memory only and not saved: the switch text comes from the catalogue
        // the pane reads when it is made.
        Catalogue().SetLoadOnStart(loadOnStart);
        CPaneKestrova pane;
        QCOMPARE(SwitchText(pane), text);
    }

    void autostartSwitchesOnAndOff() {
        StartIn(false);
        CPaneKestrova pane;
        pane.show();
        // No Answer is set before this click, and the test expects the question to be accepted and
        // the change to go through.
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdStartModeSwitch));
        QCOMPARE(Messages().Texts(),
                 std::vector<std::u16string>(
                     {u"确认要设置为开机时自动启动本程序?",
                      u"开机自动加载设置成功!\n下次系统启动时,本程序会自动启动。"}));
        QCOMPARE(Messages().Shown()[0].style, kMbIconQuestion | kMbYesNo);
        QCOMPARE(Messages().Shown()[1].style, kMbIconInformation | kMbOk);
        // The pane writes the quoted path of the running module followed by /silent, not the
        // command StartIn writes.
        QCOMPARE(RunValue(), "\"" + QString::fromStdU16String(GetModuleFilePath()) + "\" /silent");
        QVERIFY(AutostartExec().endsWith(QStringLiteral(" /silent")));
        QCOMPARE(SavedLoadOnStart(), 1);
        QCOMPARE(SwitchText(pane), QStringLiteral("开机启动"));
        QVERIFY(FindControl(&pane, CPaneKestrova::kIdStartModeSwitch)->isVisible());
        auto* label = FindControl<CFadeLabel>(&pane, CPaneKestrova::kIdStartModeLabel);
        // Changing the mode fades the start mode label with the same 100 ms duration it is made
        // with.
        QVERIFY(label->IsFading());
        QCOMPARE(label->Duration(), 100);

        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdStartModeSwitch));
        // Messages pile up across clicks, so the second round's question and result are entries 2
        // and 3.
        QCOMPARE(Messages().Texts().size(), size_t(4));
        QCOMPARE(Messages().Texts()[2], std::u16string(u"确认要取消开机时程序的自动加载?"));
        QCOMPARE(Messages().Texts()[3],
                 std::u16string(u"取消开机自动加载成功!\n下次系统启动时,本程序将不会再自动启动。"));
        QVERIFY(RunValue().isNull());
        QVERIFY(!fs::exists(AutostartEntry()));
        QCOMPARE(SavedLoadOnStart(), 0);
        QCOMPARE(SwitchText(pane), QStringLiteral("手工启动"));
    }

    void noChangesNothing_data() {
        QTest::addColumn<bool>("loadOnStart");
        QTest::newRow("by hand") << false;
        QTest::newRow("with the system") << true;
    }
    void noChangesNothing() {
        QFETCH(bool, loadOnStart);
        StartIn(loadOnStart);
        const QString value = RunValue();
        CPaneKestrova pane;
        const QString text = SwitchText(pane);
        // Answering no to the question must end the click there: one message shown, and the
        // registry, the entry, the saved mode and the switch text all left as they were.
        Messages().Answer(kIdNo);
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdStartModeSwitch));
        QCOMPARE(Messages().Shown().size(), size_t(1));
        QCOMPARE(RunValue(), value);
        // Whether the entry exists follows the start mode StartIn set up.
        QCOMPARE(fs::exists(AutostartEntry()), loadOnStart);
        QCOMPARE(SavedLoadOnStart(), loadOnStart ? 1 : 0);
        QCOMPARE(SwitchText(pane), text);
    }

    // A value already gone is the start by hand the user asked for.
    void switchingOffWithoutAValueSucceeds() {
        StartIn(false);
        // After StartIn(false) has saved mode 0 and removed the value, only the in-memory mode
        // says start with the system. The click therefore tries to delete a value that is not
        // there.
        Catalogue().SetLoadOnStart(1);
        CPaneKestrova pane;
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdStartModeSwitch));
        QCOMPARE(Messages().Texts().back(),
                 std::u16string(u"取消开机自动加载成功!\n下次系统启动时,本程序将不会再自动启动。"));
        QCOMPARE(SavedLoadOnStart(), 0);
        QCOMPARE(SwitchText(pane), QStringLiteral("手工启动"));
    }

    // The mend: a Run value that cannot be written keeps the old mode and says why.
    void aRunValueThatCannotBeWrittenKeepsTheOldMode() {
        StartIn(false);
        // The autostart entry cannot be made: its folder is a file.
        fs::remove_all(AutostartEntry().parent_path());
        // A plain file now sits where the autostart folder should be, so making the entry below it
        // fails.
        std::ofstream(AutostartEntry().parent_path()) << "not a folder";
        CPaneKestrova pane;
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdStartModeSwitch));
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[1].style, kMbIconError | kMbOk);
        // The message ends in ErrCode=0x with eight hex digits and then the system's text for that
        // code in brackets.
        const QRegularExpression form(
            QStringLiteral("^设置开机自动加载失败!\nErrCode=0x([0-9A-F]{8})\\((.*)\\)$"));
        const auto match = form.match(QString::fromStdU16String(shown[1].text));
        QVERIFY2(match.hasMatch(), qPrintable(QString::fromStdU16String(shown[1].text)));
        const uint32_t code = match.captured(1).toUInt(nullptr, 16);
        QVERIFY(code != 0);
        // The bracketed text must be the system text for the very code shown, and not empty.
        QCOMPARE(match.captured(2), QString::fromStdU16String(SystemErrorText(code)));
        QVERIFY(!match.captured(2).isEmpty());
        QVERIFY(RunValue().isNull());
        QCOMPARE(SavedLoadOnStart(), 0);
        QCOMPARE(SwitchText(pane), QStringLiteral("手工启动"));
        // Removes the plain file put where the folder was.
        fs::remove(AutostartEntry().parent_path());
    }

    void aRunValueThatCannotBeDeletedKeepsTheOldMode() {
        StartIn(true);
        // The entry cannot be removed: it has become a folder with something in it.
        fs::remove(AutostartEntry());
        // A folder with content takes the entry's place, so removing the entry fails.
        fs::create_directories(AutostartEntry() / "held");
        CPaneKestrova pane;
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdStartModeSwitch));
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(2));
        // The whole message text is compared exactly, error code included.
        QCOMPARE(shown[1].text,
                 std::u16string(u"取消开机自动加载失败!\nErrCode=0x00000005(拒绝访问。)"));
        QCOMPARE(shown[1].style, kMbIconError | kMbOk);
        QVERIFY(!RunValue().isNull());
        QCOMPARE(SavedLoadOnStart(), 1);
        QCOMPARE(SwitchText(pane), QStringLiteral("开机启动"));
        // remove_all is needed because the folder at the entry's path is not empty.
        fs::remove_all(AutostartEntry());
    }

    // Cancelling the path dialog opened from the settings leaves everything as it was.
    void theUpgradeSwitchDoesNothingAndTheStoragePathSwitchRunsItsDialog() {
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        QVERIFY(Catalogue().Save());
        std::string catalogueFile;
        // WindowsToHost gives 0 on success and fills the host path of the catalogue file.
        QCOMPARE(WindowsToHost(Catalogue().CatalogueFilePath(), catalogueFile), 0u);
        CPaneKestrova pane;
        pane.show();
        CModalScript modals;
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdUpgradeSwitch));
        // The upgrade switch must show no message and open no modal.
        QVERIFY(Messages().Shown().empty());
        QCOMPARE(modals.Seen(), 0);
        // The catalogue file is removed before the path dialog runs, so any save made on cancel
        // would create it again, and the later exists check would catch that.
        fs::remove(catalogueFile);
        modals.Then([](QWidget* modal) {
            // A new path is typed before cancelling, so a cancel that still took the typed path
            // would show up in DefaultDataPath.
            TypeInto(modal, CDlgSetPath::kIdPath, "C:\\elsewhere");
            PressButton(modal, CDlgSetPath::kIdCancelButton);
        });
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdDefaultPathSwitch));
        QCOMPARE(modals.Classes(), QStringList{"CDlgSetPath"});
        // Only the path dialog may open, with no further modal after it.
        QCOMPARE(modals.Extra(), 0);
        QVERIFY(Messages().Shown().empty());
        QCOMPARE(Catalogue().DefaultDataPath(), std::u16string(u"C:\\boxes"));
        QVERIFY(!fs::exists(catalogueFile));
        QCOMPARE(SwitchText(pane), QStringLiteral("手工启动"));
    }

    void aLinkOpensItsPageOrShowsWhyNot() {
        CPaneKestrova pane;
        pane.show();
        auto* link = FindControl<CLinkLabel>(&pane, CPaneKestrova::kIdLinkGuide);
        {
            const COpenerRecorder opener;
            QVERIFY(ClickLink(&pane, CPaneKestrova::kIdLinkGuide));
            QVERIFY(opener.WaitForOpened(1));
            QCOMPARE(opener.Opened(), QStringList({link->URL()}));
            // A link that opened its page is marked visited.
            QVERIFY(link->IsVisited());
        }
        auto* other = FindControl<CLinkLabel>(&pane, CPaneKestrova::kIdLinkMore);
        const COpenerRecorder noOpener(false);
        QString shown;
        // The failure box is modal, so its text is captured and the box closed; otherwise the
        // click would not return.
        WhenModal([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) shown = box->text();
            CloseModal(modal);
        });
        QVERIFY(ClickLink(&pane, CPaneKestrova::kIdLinkMore));
        QCOMPARE(shown, QStringLiteral("Unable to open hyperlink:\n\nThere is no application "
                                       "associated\nwith the given filename extension."));
        // A link whose page could not be opened stays unvisited and keeps its green colour.
        QVERIFY(!other->IsVisited());
        QCOMPARE(other->CurrentColour(), kGreen);
    }
};

// The moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this file.
QTEST_MAIN(PaneSettingsTest)
#include "PaneSettingsTest.moc"
