// The properties dialog: the record shown, the drive list with the preferred letter, saving
// through the catalogue with its two endings, and the keys and buttons that end it.
#include "dialogs/DlgProperty.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "WindowTest.h"
#include "dialogs/BoxDialogs.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/Prefix.h"
#include "platform/WindowsPath.h"

namespace {

// Turns the UTF-16 strings held by the catalogue and by recorded message boxes into QString, so
// that QCOMPARE can match them against literals.
QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// E is taken by another drive for the test's life.
void TakeDriveE() {
    // WindowsToHost maps C:\busy to a host folder, and the test treats a zero result as success.
    // The folder is created before DefineDrive, so drive E points at a folder that exists and
    // stays taken while the test runs.
    std::string host;
    QCOMPARE(WindowsToHost(u"C:\\busy", host), 0u);
    std::filesystem::create_directories(host);
    QCOMPARE(DefineDrive(u'E', host), 0u);
}

}  // namespace

// Each test drives a real CDlgProperty through the CWindowTest helpers: the catalogue, the
// recorded message boxes, control lookup and the callbacks run on a modal dialog.
class DlgPropertyTest : public CWindowTest {
    Q_OBJECT
private:
    // A box in the catalogue with a size, a preferred letter and a description.
    SafeBox StoredBox(char16_t letter) {
        // The size of 200 is what the size label later shows as "200 M".
        SafeBox box = AddBox(u"工作资料", 200);
        box.driveLetter = letter;
        box.description = u"旧的描述";
        // qFail records the failure but does not leave this helper, so the box is still returned
        // and the calling test goes on.
        if (!Catalogue().Update(box)) QTest::qFail("update", __FILE__, __LINE__);
        return box;
    }

private slots:
    void showsTheRecordWithItsPreferredLetter_data() {
        QTest::addColumn<int>("letter");
        QTest::addColumn<int>("index");
        QTest::newRow("automatic") << 0 << 0;
        // E is taken, so the list shows the automatic entry at index 0 and then the free letters.
        // H comes after D, F and G and lands at index 4. A preferred letter that is taken matches
        // no entry, so index is -1 and the combo's text is empty.
        QTest::newRow("a free letter") << int(u'H') << 4;  // 自动分配 D F G H
        QTest::newRow("a taken letter: none chosen") << int(u'E') << -1;
    }
    void showsTheRecordWithItsPreferredLetter() {
        QFETCH(int, letter);
        QFETCH(int, index);
        // E must be taken before the dialog is built, because the drive list leaves out letters
        // that are in use when it is filled.
        TakeDriveE();
        CDlgProperty dialog(StoredBox(char16_t(letter)));
        dialog.show();
        // Processing events lets show() finish layout and focus before the geometries and
        // focusWidget are read.
        QApplication::processEvents();
        QCOMPARE(dialog.size(), QSize(450, 278));
        const struct {
            int id;
            QRect geometry;
            QString text;
        } controls[] = {
            {CDlgProperty::kIdName, {112, 105, 100, 20}, "工作资料"},
            {CDlgProperty::kIdSize, {300, 105, 100, 20}, "200 M"},
            {CDlgProperty::kIdPath, {112, 128, 303, 20}, "C:\\boxes\\工作资料.kva"},
            {CDlgProperty::kIdDrive,
             {112, 150, 100, 21},
             index < 0    ? ""
             : index == 0 ? "自动分配"
                          : "H"},
            {CDlgProperty::kIdDescription, {112, 175, 303, 38}, "旧的描述"},
            {CDlgProperty::kIdSaveButton, {122, 237, 75, 25}, "确定"},
            {CDlgProperty::kIdCancelButton, {250, 237, 75, 25}, "取消"},
            {CDlgProperty::kIdCloseButton, {426, 2, 22, 14}, "Close"},
        };
        for (const auto& control : controls) {
            QWidget* widget = FindControl(&dialog, control.id);
            // The control's id is printed with the failure, so a missing control is named in the
            // output.
            QVERIFY2(widget, qPrintable(QString::number(control.id)));
            QCOMPARE(widget->geometry(), control.geometry);
            QCOMPARE(ControlText(widget), control.text);
        }
        auto* drive = FindControl<QComboBox>(&dialog, CDlgProperty::kIdDrive);
        QCOMPARE(drive->currentIndex(), index);
        // 23 entries is the automatic entry plus 22 letters, which matches D to Z with E left out.
        QCOMPARE(drive->count(), 23);
        QCOMPARE(dialog.focusWidget(), drive);
    }

    // Save stores the letter the list reads and the description; the rest stays as it was.
    void saveStoresTheLetterAndTheDescription_data() {
        QTest::addColumn<int>("letter");
        QTest::addColumn<QString>("chosen");  // empty: the list left alone
        QTest::addColumn<int>("stored");
        // A taken preferred letter leaves nothing selected, so saving without touching the list
        // stores 0, the automatic value.
        QTest::newRow("taken letter left alone: automatic") << int(u'E') << "" << 0;
        QTest::newRow("free letter left alone") << int(u'H') << "" << int(u'H');
        QTest::newRow("a letter chosen") << 0 << "K" << int(u'K');
        QTest::newRow("automatic chosen") << int(u'H') << "自动分配" << 0;
    }
    void saveStoresTheLetterAndTheDescription() {
        QFETCH(int, letter);
        QFETCH(QString, chosen);
        QFETCH(int, stored);
        TakeDriveE();
        const SafeBox before = StoredBox(char16_t(letter));
        // The callback runs once exec() shows the dialog modally, and works the controls from
        // inside its event loop.
        WhenModal([chosen](QWidget* modal) {
            if (!chosen.isEmpty())
                FindControl<QComboBox>(modal, CDlgProperty::kIdDrive)->setCurrentText(chosen);
            // The description has a newline, so the test also checks that text spanning several
            // lines is stored unchanged.
            TypeInto(modal, CDlgProperty::kIdDescription, "新的\n描述");
            PressButton(modal, CDlgProperty::kIdSaveButton);
            // A refused save would leave the dialog open, and exec() would never return. Closing
            // it here lets exec() return, so the failure shows up in the checks below.
            if (modal->isVisible()) CloseModal(modal);  // refused: fail below, not hang
        });
        CDlgProperty dialog(before);
        // 1 is what exec() returns after a successful save.
        QCOMPARE(dialog.exec(), 1);

        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text), QString("文件保险箱属性更新成功!"));
        QCOMPARE(shown[0].style, kMbIconInformation | kMbOk);
        QCOMPARE(Text(shown[0].caption), QString("Morvane保险箱 V1.2"));
        SafeBox after;
        QVERIFY(Catalogue().Find(u"工作资料", after));
        QCOMPARE(after.driveLetter, char16_t(stored));
        QCOMPARE(Text(after.description), QString("新的\n描述"));
        // Putting back the two fields the dialog may change lets operator== check that every other
        // field of the record is untouched.
        after.driveLetter = before.driveLetter;
        after.description = before.description;
        QVERIFY(after == before);
        // Written to the file, not only in memory.
        QVERIFY(Catalogue().Load());
        QVERIFY(Catalogue().Find(u"工作资料", after));
        QCOMPARE(after.driveLetter, char16_t(stored));
    }

    void aFailedSaveIsToldAndTheDialogStays() {
        const SafeBox box = StoredBox(u'H');
        // With the record removed, the save has nothing to update and must take its failure path.
        QVERIFY(Catalogue().Remove(box.name));
        CDlgProperty dialog(box);
        dialog.show();
        QApplication::processEvents();
        QVERIFY(PressButton(&dialog, CDlgProperty::kIdSaveButton));
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text), QString("文件保险箱属性更新失败!"));
        QCOMPARE(shown[0].style, kMbIconError | kMbOk);
        // After the error box the dialog stays open for another try. The save also does not bring
        // the removed record back, so the count stays 0.
        QVERIFY(dialog.isVisible());
        QCOMPARE(Catalogue().Count(), size_t(0));
    }

    // Enter ends with OK and Escape, cancel and close as cancelled; none of them saves.
    void keysAndButtonsEndWithoutSaving_data() {
        // When key is 0, the button column is used and that button is pressed instead of a key.
        QTest::addColumn<int>("key");  // 0: the button
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        // Enter ends the dialog with 1, the same value as a save, yet the checks below expect no
        // save.
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << 2;
        QTest::newRow("cancel") << 0 << CDlgProperty::kIdCancelButton << 2;
        // The close button's id belongs to the CSkinDialog base, not to CDlgProperty.
        QTest::newRow("close") << 0 << CSkinDialog::kIdCloseButton << 2;
    }
    void keysAndButtonsEndWithoutSaving() {
        QFETCH(int, key);
        QFETCH(int, button);
        QFETCH(int, result);
        const SafeBox before = StoredBox(u'H');
        WhenModal([key, button](QWidget* modal) {
            // The letter and the description are changed first, so any save at all would show in
            // the catalogue record.
            FindControl<QComboBox>(modal, CDlgProperty::kIdDrive)->setCurrentText("K");
            TypeInto(modal, CDlgProperty::kIdDescription, "changed");
            if (key)
                QTest::keyClick(FindControl(modal, CDlgProperty::kIdDrive), Qt::Key(key));
            else
                PressButton(modal, button);
        });
        // The result of RunPropertyDialog is compared with the same codes that exec() returns.
        QCOMPARE(RunPropertyDialog(nullptr, before), result);
        SafeBox after;
        QVERIFY(Catalogue().Find(u"工作资料", after));
        // An unchanged record and no message box together show that no save ran.
        QVERIFY(after == before);
        QVERIFY(Messages().Shown().empty());
    }
};

QTEST_MAIN(DlgPropertyTest)
#include "DlgPropertyTest.moc"
