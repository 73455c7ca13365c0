/*
 * Exercises CPaneKestrova against the fixture's catalogue, with fake devices standing in for the
 * drives. Each test fills the catalogue through AddBoxOn and builds a pane that reads it. It then
 * drives the pane either directly (Select, RunMenuCommand, BuildContextMenu, RefreshList) or
 * through real gestures on the shown pane (DoubleClickSelected, ChooseForSelected). Modal dialogs
 * are answered by a CModalScript, question boxes by answers queued on Messages(), and drive
 * openings are caught by a COpenerRecorder. Results are read back from the labels, the list, the
 * recorded boxes and the stored records.
 */
#include "app/PaneKestrova.h"

#include <QApplication>
#include <QListWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "HostPath.h"
#include "LogText.h"
#include "ModalScript.h"
#include "OpenerRecorder.h"
#include "WindowTest.h"
#include "dialogs/DlgAppend.h"
#include "dialogs/DlgChangePassword.h"
#include "dialogs/DlgOpen.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"
#include "skin/FadeLabel.h"
#include "skin/ImageMenu.h"

namespace {

// The box the pane is expected to show after each wrong password in the open dialog.
const QString kWrongPassword = QStringLiteral("保险箱访问密码错误!");

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Strips every trailing slash so an opened folder compares with VolumeFolderOf; "/x//" becomes
// "/x", and a path of slashes only becomes empty.
QString TrimmedFolder(QString path) {
    while (path.endsWith('/')) path.chop(1);
    return path;
}

}  // namespace

class PaneKestrovaTest : public CWindowTest {
    Q_OBJECT
private:
    // A box with its preferred letter, whose device is a fake one unless `device` is false.
    SafeBox AddBoxOn(const std::u16string& name, char16_t letter, bool device = true) {
        // Every box gets size 8 and the password right, which OpenForReal and the password scripts
        // rely on; its description is the name plus a fixed suffix, checked in the details.
        SafeBox box = AddBox(name, 8, u"right");
        box.driveLetter = letter;
        box.description = name + u" 的描述";
        // qFail stands here instead of QVERIFY: QVERIFY returns with no value, which a function
        // returning SafeBox cannot do.
        if (!Catalogue().Update(box)) QTest::qFail("update", __FILE__, __LINE__);
        // With device false no fake device answers for the letter, which the driver-stopped and
        // busy-letter tests need.
        if (device) FakeDevice(letter);
        return box;
    }
    // Opens through the catalogue, not the pane, so no dialog or notice comes up; letterBusy is
    // only an out flag here.
    void OpenForReal(const std::u16string& name) {
        bool letterBusy = false;
        QVERIFY(Catalogue().OpenBox(name, u"right", false, letterBusy));
    }
    // Find's result is ignored; the callers use this only for boxes they expect to find.
    SafeBox Stored(const std::u16string& name) {
        SafeBox box;
        Catalogue().Find(name, box);
        return box;
    }

    static QListWidget* List(CPaneKestrova& pane) {
        return FindControl<QListWidget>(&pane, CPaneKestrova::kIdList);
    }
    static QString Value(CPaneKestrova& pane, int id) {
        return FindControl<CFadeLabel>(&pane, id)->Text();
    }
    // Name, state and description values, in that order; with no selection all three are empty
    // strings.
    static QStringList Details(CPaneKestrova& pane) {
        return {Value(pane, CPaneKestrova::kIdNameValue), Value(pane, CPaneKestrova::kIdStateValue),
                Value(pane, CPaneKestrova::kIdDescriptionValue)};
    }
    static void Select(CPaneKestrova& pane, int row) { List(pane)->setCurrentRow(row); }
    // Gives -1 when nothing is selected, which the tests expect after RefreshList(false) or after
    // a removal.
    static int SelectedRow(CPaneKestrova& pane) {
        const auto selected = List(pane)->selectedItems();
        return selected.isEmpty() ? -1 : List(pane)->row(selected.first());
    }
    // A user's gestures on the selected box, the pane shown as a user sees it: the double click
    // that opens it, and an entry chosen in its context menu.
    static void ShowPane(CPaneKestrova& pane) {
        // Shows the pane only once, so a second gesture in the same test does not wait for
        // exposure again.
        if (pane.isVisible()) return;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
    }
    static void DoubleClickSelected(CPaneKestrova& pane) {
        ShowPane(pane);
        QVERIFY(DoubleClickItem(List(pane), SelectedRow(pane)));
    }
    static void ChooseForSelected(CPaneKestrova& pane, int command) {
        ShowPane(pane);
        // The menu answer is set before the right click, so the menu that the click tracks runs
        // that command.
        WhenPopupMenu(command);
        QVERIFY(RightClickItem(List(pane), SelectedRow(pane)));
    }

private slots:
    void theListShowsEveryBoxWithItsImageAndTheDetailsTheSelectedOne() {
        AddBoxOn(u"家庭照片", u'H');
        AddBoxOn(u"工作资料", u'J');
        OpenForReal(u"家庭照片");
        CPaneKestrova pane;
        QListWidget* list = List(pane);
        // The list's place, icon view, icon size and single selection are pinned exactly.
        QCOMPARE(list->geometry(), QRect(15, 190, 365, 80));
        QCOMPARE(list->viewMode(), QListView::IconMode);
        QCOMPARE(list->iconSize(), QSize(40, 40));
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->count(), 2);
        // Catalogue order: by name in UTF-16 code units.
        const std::vector<SafeBox> boxes = Catalogue().Boxes();
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(list->item(row)->text(), Text(boxes[row].name));
            // kImageRole holds the mounted flag, so the opened box shows 1 and the other 0.
            QCOMPARE(list->item(row)->data(CPaneKestrova::kImageRole).toInt(), boxes[row].mounted);
            QVERIFY(!list->item(row)->icon().isNull());
        }
        // Nothing is selected yet, so the three value labels are empty.
        QCOMPARE(Details(pane), QStringList({"", "", ""}));
        for (const int id : {CPaneKestrova::kIdNameCaption, CPaneKestrova::kIdStateCaption,
                             CPaneKestrova::kIdDescriptionCaption}) {
            auto* caption = FindControl<CFadeLabel>(&pane, id);
            QCOMPARE(caption->Background(), QColor(Qt::white));
            QCOMPARE(caption->TextColour(), QColor(60, 60, 60));
        }
        QCOMPARE(Value(pane, CPaneKestrova::kIdNameCaption), QStringLiteral("保险箱名:"));
        QCOMPARE(Value(pane, CPaneKestrova::kIdStateCaption), QStringLiteral("当前状态:"));
        QCOMPARE(Value(pane, CPaneKestrova::kIdDescriptionCaption), QStringLiteral("描述信息:"));

        // Selecting a row fills the details. The name comes with its size as " (8 M)", the state
        // gives the drive only for the open box (opened on H), then the description follows, and
        // the value labels have a duration of 100.
        for (int row = 0; row < 2; ++row) {
            Select(pane, row);
            const SafeBox& box = boxes[row];
            const QString state =
                box.mounted ? QStringLiteral("打开  盘符: H:\\") : QStringLiteral("关闭");
            QCOMPARE(Details(pane),
                     QStringList({Text(box.name) + " (8 M)", state, Text(box.description)}));
            QCOMPARE(FindControl<CFadeLabel>(&pane, CPaneKestrova::kIdNameValue)->Duration(), 100);
        }
    }

    // After RestartFades the captions and fixed labels restart with duration 0 and the value
    // labels with 100, all of them fading; the value text is kept.
    void showingThePaneRestartsTheFades() {
        AddBoxOn(u"box", u'H');
        CPaneKestrova pane;
        Select(pane, 0);
        pane.RestartFades();
        for (const int id : {CPaneKestrova::kIdNameCaption, CPaneKestrova::kIdStateCaption,
                             CPaneKestrova::kIdDescriptionCaption, CPaneKestrova::kIdStartModeLabel,
                             CPaneKestrova::kIdUpgradeLabel}) {
            auto* label = FindControl<CFadeLabel>(&pane, id);
            QCOMPARE(label->Duration(), 0);
            QVERIFY(label->IsFading());
        }
        for (const int id : {CPaneKestrova::kIdNameValue, CPaneKestrova::kIdStateValue,
                             CPaneKestrova::kIdDescriptionValue}) {
            auto* label = FindControl<CFadeLabel>(&pane, id);
            QCOMPARE(label->Duration(), 100);
            QVERIFY(label->IsFading());
        }
        QCOMPARE(Value(pane, CPaneKestrova::kIdNameValue), QStringLiteral("box (8 M)"));
    }

    // RefreshList(true) keeps row 1 and its details; RefreshList(false) drops the selection and
    // empties the details.
    void refreshKeepsOrClearsTheSelection() {
        AddBoxOn(u"a", u'H');
        AddBoxOn(u"b", u'J');
        CPaneKestrova pane;
        Select(pane, 1);
        pane.RefreshList(true);
        QCOMPARE(SelectedRow(pane), 1);
        QCOMPARE(Value(pane, CPaneKestrova::kIdNameValue), QStringLiteral("b (8 M)"));
        pane.RefreshList(false);
        QCOMPARE(SelectedRow(pane), -1);
        QCOMPARE(Details(pane), QStringList({"", "", ""}));
    }

    // No boxes: there is no context menu, each command run without a selection does nothing, and a
    // right click on the empty viewport opens no popup, box or dialog.
    void anEmptyCatalogueShowsNothingAndEveryCommandDoesNothing() {
        CPaneKestrova pane;
        CModalScript modals;
        QCOMPARE(List(pane)->count(), 0);
        QCOMPARE(Details(pane), QStringList({"", "", ""}));
        QVERIFY(!pane.BuildContextMenu());
        for (const int command :
             {CPaneKestrova::kCommandOpen, CPaneKestrova::kCommandClose,
              CPaneKestrova::kCommandProperties, CPaneKestrova::kCommandUnload,
              CPaneKestrova::kCommandDelete, CPaneKestrova::kCommandChangePassword})
            pane.RunMenuCommand(command);
        RightClick(List(pane)->viewport(), QPoint(20, 20));
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(Messages().Shown().empty());
        QCOMPARE(modals.Seen(), 0);
    }

    void theMenuEnablesItsEntriesByTheBoxsState_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("closed") << false;
        QTest::newRow("open") << true;
    }
    void theMenuEnablesItsEntriesByTheBoxsState() {
        QFETCH(bool, open);
        AddBoxOn(u"box", u'H');
        if (open) OpenForReal(u"box");
        CPaneKestrova pane;
        Select(pane, 0);
        const auto menu = pane.BuildContextMenu();
        QVERIFY(menu);
        // The expected entries in order, where a null text marks a separator. An entry is enabled
        // when enabledWhenClosed differs from open: for a closed box every entry but Close, for an
        // open box only Close.
        const struct {
            int command;
            const char* text;
            bool enabledWhenClosed;
        } entries[] = {{CPaneKestrova::kCommandOpen, "打开保险箱", true},
                       {CPaneKestrova::kCommandClose, "关闭保险箱", false},
                       {0, nullptr, false},
                       {CPaneKestrova::kCommandProperties, "保险箱属性", true},
                       {0, nullptr, false},
                       {CPaneKestrova::kCommandUnload, "卸载保险箱", true},
                       {CPaneKestrova::kCommandDelete, "删除保险箱", true},
                       {0, nullptr, false},
                       {CPaneKestrova::kCommandChangePassword, "修改密码", true}};
        QCOMPARE(menu->actions().size(), qsizetype(std::size(entries)));
        for (int position = 0; position < int(std::size(entries)); ++position) {
            QAction* entry = menu->EntryAt(position);
            if (!entries[position].text) {
                QVERIFY(entry->isSeparator());
                continue;
            }
            QCOMPARE(CImageMenu::CommandOf(entry), entries[position].command);
            QCOMPARE(entry->text(), QString::fromUtf8(entries[position].text));
            QCOMPARE(entry->isEnabled(), entries[position].enabledWhenClosed != open);
            // Every entry but Properties carries an icon.
            QCOMPARE(entry->icon().isNull(),
                     entries[position].command != CPaneKestrova::kCommandProperties);
        }
    }

    // A right click selects the item and tracks the menu; the chosen entry runs its command.
    void aRightClickRunsTheChosenEntry() {
        AddBoxOn(u"box", u'H');
        OpenForReal(u"box");
        COpenerRecorder opener;
        CPaneKestrova pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The Close entry is chosen for the menu before the right click that opens it.
        WhenPopupMenu(CPaneKestrova::kCommandClose);
        QVERIFY(RightClickItem(List(pane), 0));
        // The click also selects row 0, and Close updates both the stored record and the state
        // label.
        QCOMPARE(SelectedRow(pane), 0);
        QCOMPARE(Stored(u"box").mounted, 0);
        QCOMPARE(Value(pane, CPaneKestrova::kIdStateValue), QStringLiteral("关闭"));
    }

    // For an open box these three commands return without any box or dialog: the box stays mounted
    // and its file stays.
    void propertiesUnloadAndDeleteDoNothingForAnOpenBox() {
        const SafeBox box = AddBoxOn(u"box", u'H');
        OpenForReal(u"box");
        CPaneKestrova pane;
        Select(pane, 0);
        CModalScript modals;
        for (const int command : {CPaneKestrova::kCommandProperties, CPaneKestrova::kCommandUnload,
                                  CPaneKestrova::kCommandDelete})
            pane.RunMenuCommand(command);
        QVERIFY(Messages().Shown().empty());
        QCOMPARE(modals.Seen(), 0);
        QCOMPARE(Stored(u"box").mounted, 1);
        QVERIFY(FileExists(box.path));
    }

    // The menu's own entry runs the password dialog for a closed box; for an open one it does
    // nothing, as properties, unload and delete do.
    void changePasswordRunsItsDialogForAClosedBoxOnly() {
        AddBoxOn(u"box", u'H');
        // A fake device on Z, a letter no box uses, records the control codes that the password
        // change sends.
        CFakeTessdrv& free = FakeDevice(u'Z');
        CPaneKestrova pane;
        Select(pane, 0);
        CModalScript modals;
        // The dialog gets the old password right and a new password typed twice, then OK.
        modals.Then([](QWidget* modal) {
            TypeInto(modal, CDlgChangePassword::kIdOldPassword, QStringLiteral("right"));
            TypeInto(modal, CDlgChangePassword::kIdNewPassword, QStringLiteral("新密码"));
            TypeInto(modal, CDlgChangePassword::kIdConfirm, QStringLiteral("新密码"));
            PressButton(modal, CDlgChangePassword::kIdOkButton);
        });
        pane.RunMenuCommand(CPaneKestrova::kCommandChangePassword);
        QCOMPARE(modals.Seen(), 1);
        QCOMPARE(modals.Classes(), QStringList{"CDlgChangePassword"});
        // Exactly one password-change request reached the device, followed by a single success
        // box.
        QCOMPARE(free.Codes(), std::vector<uint32_t>{kIoctlTessChangePassword});
        QCOMPARE(Messages().Texts(), std::vector<std::u16string>{u"文件保险箱密码修改成功!"});
        QCOMPARE(SelectedRow(pane), 0);

        // Once the box is open and the list refreshed, the same command shows no dialog or box and
        // sends no request, so every count stays at one.
        OpenForReal(u"box");
        pane.RefreshList(true);
        pane.RunMenuCommand(CPaneKestrova::kCommandChangePassword);
        QCOMPARE(modals.Seen(), 1);
        QCOMPARE(Messages().Shown().size(), size_t(1));
        QCOMPARE(free.Codes().size(), size_t(1));
    }

    void threeWrongPasswordsBringTheDialogBackAndCancelEndsQuietly() {
        AddBoxOn(u"box", u'H');
        CPaneKestrova pane;
        Select(pane, 0);
        CModalScript modals;
        // Four dialogs are scripted: wrong1, wrong2, and Right, which differs from the box's
        // password right in case, then a null string. The three box texts below are all the
        // wrong-password text.
        modals.ThenPassword("wrong1").ThenPassword("wrong2").ThenPassword("Right").ThenPassword(
            QString());
        DoubleClickSelected(pane);
        QCOMPARE(modals.Seen(), 4);
        // No dialog beyond the four scripted ones came up.
        QCOMPARE(modals.Extra(), 0);
        QVERIFY(modals.Classes().count(QStringLiteral("CDlgOpen")) == 4);
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(3));
        for (const auto& message : shown) {
            QCOMPARE(Text(message.text), kWrongPassword);
            QCOMPARE(message.style, kMbIconError | kMbOk);
            // Each error box is owned by the pane, as an error with an OK button.
            QCOMPARE(message.owner, static_cast<void*>(&pane));
        }
        QCOMPARE(Stored(u"box").mounted, 0);
        // The device on H got no request at all, and the box stays closed and selected.
        QVERIFY(FakeDevice(u'H').Requests().empty());
        QCOMPARE(SelectedRow(pane), 0);
    }

    // The mend: a right password whose open fails elsewhere is not called wrong.
    void theRightPasswordWithTheDriverStoppedFailsOnce() {
        // No fake device answers on H, so the right password cannot open the box. That gives one
        // dialog and one open-failure box, not the wrong-password text, and H is left bound to
        // nothing.
        AddBoxOn(u"box", u'H', false);
        CPaneKestrova pane;
        Select(pane, 0);
        CModalScript modals;
        modals.ThenPassword("right");
        DoubleClickSelected(pane);
        QCOMPARE(modals.Seen(), 1);
        QCOMPARE(modals.Extra(), 0);
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text), QStringLiteral("保险箱打开失败!"));
        QCOMPARE(shown[0].style, kMbIconError | kMbOk);
        QCOMPARE(Stored(u"box").mounted, 0);
        QVERIFY(!DriveTarget(u'H'));
    }

    void aBusyLetterIsToldAndTheBoxStaysClosed() {
        AddBoxOn(u"box", u'H', false);
        // H is bound to the folder in KESTROVA_C_DRIVE before the open, so the box's letter is
        // taken; a single error box with the busy-letter text is expected and the box stays
        // closed.
        QCOMPARE(DefineDrive(u'H', std::filesystem::path(qgetenv("KESTROVA_C_DRIVE").data())), 0u);
        CPaneKestrova pane;
        Select(pane, 0);
        CModalScript modals;
        modals.ThenPassword("right");
        DoubleClickSelected(pane);
        QCOMPARE(modals.Seen(), 1);
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text),
                 QStringLiteral("该保险箱所对应的盘符已经被其他设备占用\n请在该保险系属性中将盘符"
                                "设置为其他空闲盘符或者自动分配之后再尝试打开!"));
        QCOMPARE(shown[0].style, kMbIconError | kMbOk);
        QCOMPARE(Stored(u"box").mounted, 0);
    }

    // The right password opens the box, the list and details follow at once, and a second
    // later the notice comes without an icon and counts down, then the drive is shown.
    void theRightPasswordOpensTheBoxAndTheNoticeShowsItsDrive() {
        // A second box a on G puts box at row 1, so the open must follow the selected row rather
        // than row 0.
        AddBoxOn(u"a", u'G');
        AddBoxOn(u"box", u'H');
        const QString volume = VolumeFolderOf(u'H');
        COpenerRecorder opener;
        CPaneKestrova pane;
        Select(pane, 1);
        CModalScript modals;
        modals.ThenPassword("right");
        QElapsedTimer clock;
        clock.start();
        DoubleClickSelected(pane);
        // Checked right after the double click: the record, device, selection, image role and
        // state label already show the box open, while no box has been shown yet.
        QCOMPARE(Stored(u"box").mounted, 1);
        QCOMPARE(Stored(u"box").mountedLetter, u'H');
        QVERIFY(FakeDevice(u'H').Attached());
        QCOMPARE(SelectedRow(pane), 1);
        QCOMPARE(List(pane)->item(1)->data(CPaneKestrova::kImageRole).toInt(), 1);
        QCOMPARE(Value(pane, CPaneKestrova::kIdStateValue), QStringLiteral("打开  盘符: H:\\"));
        QVERIFY(Messages().Shown().empty());

        // The notice comes later: the drive opening is awaited and at least 1000 ms must have
        // passed since the click. The notice has only the OK style, a countdown of 3 and no owner,
        // and the folder opened is H's volume folder.
        QVERIFY(opener.WaitForOpened(1));
        QVERIFY(clock.elapsed() >= 1000);
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text), QStringLiteral("文件保险箱打开成功!"));
        QCOMPARE(shown[0].style, kMbOk);
        QCOMPARE(shown[0].countdownSeconds, 3u);
        QVERIFY(shown[0].owner == nullptr);  // no window owns the notice
        QCOMPARE(TrimmedFolder(opener.Opened().value(0)), volume);
    }

    // Double clicking an already open box shows no password dialog and no box; it only opens its
    // drive's folder.
    void anOpenBoxOnlyShowsItsDrive() {
        AddBoxOn(u"box", u'H');
        OpenForReal(u"box");
        const QString volume = VolumeFolderOf(u'H');
        COpenerRecorder opener;
        CPaneKestrova pane;
        Select(pane, 0);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        CModalScript modals;
        QVERIFY(DoubleClickItem(List(pane), 0));
        QVERIFY(opener.WaitForOpened(1));
        QCOMPARE(TrimmedFolder(opener.Opened().value(0)), volume);
        QCOMPARE(modals.Seen(), 0);
        QVERIFY(Messages().Shown().empty());
    }

    // valid 0 marks the box invalid; the double click and the close command each show their own
    // refusal box and no dialog.
    void anInvalidBoxNeitherOpensNorCloses() {
        SafeBox box = AddBoxOn(u"box", u'H');
        box.valid = 0;
        QVERIFY(Catalogue().Update(box));
        CPaneKestrova pane;
        Select(pane, 0);
        CModalScript modals;
        DoubleClickSelected(pane);
        // The menu offers no close for a closed box; the command still refuses.
        pane.RunMenuCommand(CPaneKestrova::kCommandClose);
        QCOMPARE(modals.Seen(), 0);
        QCOMPARE(Messages().Texts(),
                 std::vector<std::u16string>(
                     {u"当前保险箱处于无效状态,无法打开!", u"当前保险箱处于无效状态,无法关闭!"}));
    }

    void closingWithFilesInUseAsksAboutForcing() {
        AddBoxOn(u"box", u'H');
        OpenForReal(u"box");
        // The fake device reports files in use, so a close asks whether to force it.
        FakeDevice(u'H').SetFilesInUse(true);
        CPaneKestrova pane;
        Select(pane, 0);
        const std::u16string question =
            u"当前保险箱正处于使用中,是否强行关闭?\n注意: 强行关闭可能导致部分数据损失。";

        // No: the question, then the close-failure box; the box stays mounted and its device
        // attached.
        Messages().Answer(kIdNo);
        ChooseForSelected(pane, CPaneKestrova::kCommandClose);
        QCOMPARE(Messages().Texts(), std::vector<std::u16string>({question, u"保险箱关闭失败!"}));
        QCOMPARE(Messages().Shown()[0].style, kMbIconQuestion | kMbYesNo);
        QCOMPARE(Messages().Shown()[1].style, kMbIconError | kMbOk);
        QCOMPARE(Stored(u"box").mounted, 1);
        QVERIFY(FakeDevice(u'H').Attached());

        // Yes: only the question is added (three boxes in all), and the box closes, with the list
        // image and state label following and the row still selected.
        Messages().Answer(kIdYes);
        ChooseForSelected(pane, CPaneKestrova::kCommandClose);
        QCOMPARE(Messages().Shown().size(), size_t(3));
        QCOMPARE(Stored(u"box").mounted, 0);
        QVERIFY(!FakeDevice(u'H').Attached());
        QCOMPARE(SelectedRow(pane), 0);
        QCOMPARE(List(pane)->item(0)->data(CPaneKestrova::kImageRole).toInt(), 0);
        QCOMPARE(Value(pane, CPaneKestrova::kIdStateValue), QStringLiteral("关闭"));
    }

    void deletingAsksTwiceAndOnlyTwoYesesRemoveBoxAndFile_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("removed");
        // second is 0 when the first No ends it, so no second answer is queued and only the first
        // question is expected.
        QTest::newRow("No") << int(kIdNo) << 0 << false;
        QTest::newRow("Yes, No") << int(kIdYes) << int(kIdNo) << false;
        QTest::newRow("Yes, Yes") << int(kIdYes) << int(kIdYes) << true;
    }
    void deletingAsksTwiceAndOnlyTwoYesesRemoveBoxAndFile() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, removed);
        const SafeBox box = AddBoxOn(u"box", u'H');
        AddBoxOn(u"other", u'J');
        CPaneKestrova pane;
        Select(pane, 0);
        Messages().Answer(first);
        if (second) Messages().Answer(second);
        pane.RunMenuCommand(CPaneKestrova::kCommandDelete);
        std::vector<std::u16string> asked = {
            u"是否确认要删除当前保险箱?\n注意: 保险箱文件将会被删除,保险箱内的所有资料都将丢失"};
        if (second) asked.push_back(u"请再次确认删除动作");
        QCOMPARE(Messages().Texts(), asked);
        for (const auto& message : Messages().Shown())
            QCOMPARE(message.style, kMbIconQuestion | kMbYesNo);
        SafeBox found;
        QCOMPARE(Catalogue().Find(u"box", found), !removed);
        QCOMPARE(FileExists(box.path), !removed);
        QCOMPARE(List(pane)->count(), removed ? 1 : 2);
        // After a removal the list has one row left and nothing is selected.
        QCOMPARE(SelectedRow(pane), removed ? -1 : 0);
    }

    // What lies at the box's path when it is deleted is removed only when it is recognisably a
    // container reached without a link: anything else stays, the record goes all the same, and
    // the person is told which file stayed and why.
    void deletingKeepsAFileThatIsNoContainerAndSaysSo_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another file in its place") << "other file";
        QTest::newRow("its folder now a link") << "linked folder";
    }
    void deletingKeepsAFileThatIsNoContainerAndSaysSo() {
        QFETCH(QString, kind);
        const SafeBox box = AddBoxOn(u"box", u'H');
        const std::filesystem::path host = HostOf(box.path);
        // The container is replaced by an ordinary file at the same path.
        if (kind == "other file") {
            std::filesystem::remove(host);
            std::ofstream(host) << "the person's own file";
        } else {
            // The box's folder is moved aside and a directory link with the old name points to it,
            // so the path reaches the container only through a link.
            const std::filesystem::path folder = host.parent_path();
            std::filesystem::rename(folder, folder.string() + "-real");
            std::filesystem::create_directory_symlink(folder.string() + "-real", folder);
        }
        CPaneKestrova pane;
        Select(pane, 0);
        Messages().Answer(kIdYes);
        Messages().Answer(kIdYes);
        pane.RunMenuCommand(CPaneKestrova::kCommandDelete);
        SafeBox found;
        QVERIFY(!Catalogue().Find(u"box", found));
        // The file is still reachable at the box's path in both rows, though the record is gone.
        QVERIFY(FileExists(box.path));
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(3));  // the two questions, then why the file stayed
        QCOMPARE(Text(shown[2].text), "保险箱文件已保留,没有删除:\n" + Text(box.path) +
                                          "\n该文件已不是可识别的Morvane保险箱文件。");
        QCOMPARE(shown[2].style, kMbIconError | kMbOk);
        QCOMPARE(shown[2].caption, std::u16string(kProductTitle));
        QVERIFY(LogText().contains("was kept: it is no recognisable container"));
    }

    // Unloading leaves the container, which the append path takes back in.
    void unloadingKeepsTheFile() {
        const SafeBox box = AddBoxOn(u"box", u'H');
        CPaneKestrova pane;
        Select(pane, 0);
        // The first answer No keeps the box. Its question is the first text, so the unload
        // question checked below is the second, at index 1.
        Messages().Answer(kIdNo);
        ChooseForSelected(pane, CPaneKestrova::kCommandUnload);
        QCOMPARE(List(pane)->count(), 1);
        Messages().Answer(kIdYes);
        pane.RunMenuCommand(CPaneKestrova::kCommandUnload);
        QCOMPARE(Text(Messages().Texts().at(1)),
                 QStringLiteral("是否确认要卸载当前保险箱?\n提示: 卸载保险箱并不会删除保险箱文件\n"
                                "      之后也可以用追加保险箱的方式将已经卸载的保险箱重新载入。"));
        QCOMPARE(List(pane)->count(), 0);
        QCOMPARE(Details(pane), QStringList({"", "", ""}));
        QVERIFY(FileExists(box.path));

        // Taken back in through the append button and dialog, named after its file.
        pane.show();
        // Sets the path the Browse button's chooser returns; the dialog script then presses Browse
        // and Append.
        AnswerChooser(Text(box.path));
        CModalScript modals;
        modals.Then([](QWidget* modal) {
            PressButton(modal, CDlgAppend::kIdBrowse);
            PressButton(modal, CDlgAppend::kIdAppendButton);
        });
        QVERIFY(PressButton(&pane, CPaneKestrova::kIdAppend));
        QCOMPARE(modals.Classes(), QStringList{"CDlgAppend"});
        QCOMPARE(Text(Messages().Texts().back()), QStringLiteral("文件保险箱追加成功!"));
        QCOMPARE(List(pane)->count(), 1);
        // The box comes back under its old name with the same path.
        QCOMPARE(Text(Stored(u"box").path), Text(box.path));
    }

    // The properties dialog runs for a closed box; whatever it ends with, the selection stays.
    void propertiesKeepTheSelection() {
        AddBoxOn(u"a", u'G');
        AddBoxOn(u"b", u'H');
        CPaneKestrova pane;
        Select(pane, 1);
        CModalScript modals;
        // No script answers the properties dialog, so exactly one dialog or one box must have come
        // up, and row 1 and its details must still be selected.
        pane.RunMenuCommand(CPaneKestrova::kCommandProperties);
        QCOMPARE(modals.Seen() + int(Messages().Shown().size()), 1);
        QCOMPARE(SelectedRow(pane), 1);
        QCOMPARE(Value(pane, CPaneKestrova::kIdNameValue), QStringLiteral("b (8 M)"));
    }
};

QTEST_MAIN(PaneKestrovaTest)
#include "PaneKestrovaTest.moc"
