// The new-box dialog before its worker: defaults, the path kept in step with the name, the
// folder chooser, the input checks in their order, and the keys that end it.
#include "dialogs/DlgNew.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "HostPath.h"
#include "TestDrives.h"
#include "WindowTest.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/WindowsPath.h"
#include "skin/FadeLabel.h"

namespace {

// One string sits at the 32-character password limit and the other one over it.
const QString kThirtyTwo(32, u'p');
const QString kThirtyThree(33, u'p');

// Reads the path field's text as shown to the user.
QString Path(CDlgNew& dialog) {
    return ControlText(FindControl(&dialog, CDlgNew::kIdPath));
}

// Compares the dialog's own focus widget, so the check does not depend on the window being active.
bool HasFocus(CDlgNew& dialog, int id) {
    return dialog.focusWidget() == FindControl(&dialog, id);
}

}  // namespace

class DlgNewTest : public CWindowTest {
    Q_OBJECT
private slots:
    void showsItsDefaults() {
        // The default path ends in two backslashes, and the path field shows it with exactly one.
        Catalogue().SetDefaultDataPath(u"C:\\boxes\\\\");
        // Maps E to a host folder so that the letter is taken and must not be offered.
        std::filesystem::create_directories(HostOf(u"C:\\busy"));
        // DefineDrive returns 0 when the mapping succeeds.
        QCOMPARE(DefineDrive(u'E', HostOf(u"C:\\busy")), 0u);
        const auto dialog = Shown<CDlgNew>();
        QCOMPARE(dialog->size(), QSize(450, 396));
        QVERIFY(HasFocus(*dialog, CDlgNew::kIdName));
        QCOMPARE(ControlText(FindControl(dialog.get(), CDlgNew::kIdSize)), QString("200"));
        auto* unit = FindControl<QComboBox>(dialog.get(), CDlgNew::kIdUnit);
        QCOMPARE(unit->count(), 2);
        QCOMPARE(unit->itemText(1), QString("G"));
        QCOMPARE(unit->currentText(), QString("M"));
        QCOMPARE(Path(*dialog), QString("C:\\boxes\\"));
        auto* drive = FindControl<QComboBox>(dialog.get(), CDlgNew::kIdDrive);
        // The first drive entry is the automatic choice, so the letters start at index 1.
        QCOMPARE(drive->currentText(), QString("自动分配"));
        QStringList letters;
        for (int i = 1; i < drive->count(); ++i) letters << drive->itemText(i);
        QCOMPARE(letters.first(), QString("D"));
        QVERIFY(!letters.contains("E"));  // the busy one
        // D through Z is 23 letters, and removing the busy E leaves 22.
        QCOMPARE(letters.size(), 22);
        // The progress bar starts empty on a 0–100 scale.
        auto* progress = FindControl<QProgressBar>(dialog.get(), CDlgNew::kIdProgress);
        QCOMPARE(progress->value(), 0);
        QCOMPARE(progress->maximum(), 100);
        auto* status = FindControl<CFadeLabel>(dialog.get(), CDlgNew::kIdStatus);
        QCOMPARE(status->Text(), QString("创建信息: "));
        // The status label starts with only its heading and fades over 100.
        QCOMPARE(status->Duration(), 100);
    }

    void pathFollowsTheName_data() {
        QTest::addColumn<QString>("defaultPath");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        // A missing trailing backslash is added before the name: "C:\boxes" + "abc" gives
        // "C:\boxes\abc.kva".
        QTest::newRow("no trailing backslash") << "C:\\boxes"
                                               << "abc"
                                               << "C:\\boxes\\abc.kva";
        // An existing trailing backslash is not doubled.
        QTest::newRow("one trailing backslash") << "C:\\boxes\\"
                                                << "abc"
                                                << "C:\\boxes\\abc.kva";
        // The name is used exactly as typed, leading and inner spaces included, with .kva
        // appended.
        QTest::newRow("Chinese name as typed") << "D:\\Qel Kestrova"
                                               << " 工作 资料"
                                               << "D:\\Qel Kestrova\\ 工作 资料.kva";
    }
    void pathFollowsTheName() {
        QFETCH(QString, defaultPath);
        QFETCH(QString, name);
        QFETCH(QString, path);
        Catalogue().SetDefaultDataPath(defaultPath.toStdU16String());
        const auto dialog = Shown<CDlgNew>();
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdName, name));
        QCOMPARE(Path(*dialog), path);
        // Deleting the name leaves the folder alone.
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdName, ""));
        // Clearing the name keeps the path up to its last backslash, for example
        // "C:\boxes\abc.kva" becomes "C:\boxes\".
        QCOMPARE(Path(*dialog), path.left(path.lastIndexOf('\\') + 1));
    }

    void browseSetsTheFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("path");
        // The chosen folder gets a backslash and then the current name with .kva.
        QTest::newRow("with a name") << "abc"
                                     << "C:\\boxes\\sub"
                                     << "C:\\boxes\\sub\\abc.kva";
        // With no name the path is just the chosen folder.
        QTest::newRow("without a name") << ""
                                        << "C:\\boxes\\sub\\"
                                        << "C:\\boxes\\sub\\";
        // A drive root already ends in a backslash, so the result is "C:\abc.kva" with no doubled
        // separator.
        QTest::newRow("a drive's root") << "abc"
                                        << "C:\\"
                                        << "C:\\abc.kva";
        // An empty answer stands for a cancelled chooser, and the path stays as the name made it.
        QTest::newRow("cancelled or no drive: unchanged") << "abc"
                                                          << ""
                                                          << "C:\\boxes\\abc.kva";
    }
    void browseSetsTheFolder() {
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        QFETCH(QString, path);
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        const auto dialog = Shown<CDlgNew>();
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdName, name));
        // The answer is queued before Browse is pressed, since the chooser is answered the moment
        // the button asks.
        AnswerChooser(chosen);
        QVERIFY(PressButton(dialog.get(), CDlgNew::kIdBrowse));
        QCOMPARE(Path(*dialog), path);
        // One folder request is expected, titled for the storage folder and starting in the folder
        // of the current path.
        QCOMPARE(ChooserRequests().size(), size_t(1));
        QCOMPARE(ChooserRequests()[0].kind, ChooserRequest::Kind::Folder);
        QCOMPARE(ChooserRequests()[0].title, QString("选择保险箱存放目录"));
        QCOMPARE(ChooserRequests()[0].start, QString("C:\\boxes\\"));  // the path's folder
    }

    // Each row passes every check before the one it fails; the box is never created.
    // A path typed in the host's form shows in its Windows form once the field is left, so that
    // the name goes into it as into any other; the drive checks then pass on that form.
    void aHostPathIsTakenInItsWindowsForm() {
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        const auto dialog = Shown<CDlgNew>();
        auto* path = FindControl<QLineEdit>(dialog.get(), CDlgNew::kIdPath);
        // Types the host form of a Windows path into the path field.
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdPath,
                         QString::fromStdString(HostOf(u"C:\\boxes\\新\\b.kva"))));
        // Emitting editingFinished stands for leaving the field, which is when the path is turned
        // into its Windows form.
        emit path->editingFinished();
        QCOMPARE(Path(*dialog), QString("C:\\boxes\\新\\b.kva"));
        // Once converted, a new name replaces the file name just as it would in a default path.
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdName, "a"));
        QCOMPARE(Path(*dialog), QString("C:\\boxes\\新\\a.kva"));

        // This host path is typed without leaving the field.
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdPath,
                         QString::fromStdString(HostOf(u"C:\\boxes\\c.kva"))));
        // Create converts it anyway, so the drive checks pass and the first refusal is the empty
        // password.
        QVERIFY(PressButton(dialog.get(), CDlgNew::kIdCreateButton));
        QCOMPARE(Messages().Texts(), std::vector<std::u16string>{u"文件保险箱的密码不能为空!"});
        QCOMPARE(Path(*dialog), QString("C:\\boxes\\c.kva"));
    }

    void checksRefuseInTheirOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("path");  // empty: the default, C:\boxes\<name>.kva
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");

        // Texts of the refusals that several rows share.
        const QString sizeRange = "保险箱可允许的大小范围为: 8M-10G!\n请重新设定大小!";
        const QString noPassword = "文件保险箱的密码不能为空!";
        const QString mismatch = "文件保险箱的二次密码输入不匹配,请重新输入!";
        const QString missingDisk = "路径所在的磁盘不存在,请重新选择一个路径!";
        // Ids of the controls the refusals put the focus on.
        const int name = CDlgNew::kIdName, size = CDlgNew::kIdSize, path = CDlgNew::kIdPath,
                  password = CDlgNew::kIdPassword;
        QTest::newRow("empty name") << ""
                                    << "200"
                                    << "M"
                                    << ""
                                    << "pw"
                                    << "pw"
                                    << "保险箱名字不能为空!" << name;
        // Both ends of the 8M–10G range are refused: 8 M fails here while 9 M passes.
        QTest::newRow("8 M refused") << "a"
                                     << "8"
                                     << "M"
                                     << ""
                                     << "pw"
                                     << "pw" << sizeRange << size;
        // A row with an empty password that gets the password refusal proves every earlier check
        // passed without creating anything. The rows below use the same approach.
        QTest::newRow("9 M accepted") << "a"
                                      << "9"
                                      << "M"
                                      << ""
                                      << ""
                                      << "" << noPassword << password;
        QTest::newRow("10 G refused") << "a"
                                      << "10"
                                      << "G"
                                      << ""
                                      << "pw"
                                      << "pw" << sizeRange << size;
        QTest::newRow("9 G accepted") << "a"
                                      << "9"
                                      << "G"
                                      << ""
                                      << ""
                                      << "" << noPassword << password;
        // 10239 M is one megabyte under 10 G (10240 M), so it is accepted.
        QTest::newRow("10239 M accepted") << "a"
                                          << "10239"
                                          << "M"
                                          << ""
                                          << ""
                                          << "" << noPassword << password;
        // An empty size falls under the range refusal.
        QTest::newRow("empty size refused") << "a"
                                            << ""
                                            << "M"
                                            << ""
                                            << "pw"
                                            << "pw" << sizeRange << size;
        // 4194313 = 4194304 + 9, and 4194304 × 1024 = 2^32. Counted in 32-bit megabytes, this size
        // would therefore become 9 × 1024 = 9216 M, which is inside the range, and it must still
        // be refused.
        QTest::newRow("a size that would wrap to 9 G refused") << "a"
                                                               << "4194313"
                                                               << "G"
                                                               << ""
                                                               << "pw"
                                                               << "pw" << sizeRange << size;
        // Nothing is mounted at Q, so the disk counts as missing.
        QTest::newRow("drive letter without a volume") << "a"
                                                       << "200"
                                                       << "M"
                                                       << "Q:\\boxes\\a.kva"
                                                       << "pw"
                                                       << "pw" << missingDisk << path;
        // A drive letter not followed by a backslash counts as a missing disk.
        QTest::newRow("no backslash after the colon") << "a"
                                                      << "200"
                                                      << "M"
                                                      << "C:boxes\\a.kva"
                                                      << "pw"
                                                      << "pw" << missingDisk << path;
        QTest::newRow("no drive at all") << "a"
                                         << "200"
                                         << "M"
                                         << "\\a.kva"
                                         << "pw"
                                         << "pw" << missingDisk << path;
        // The test method mounts a tmpfs drive at R for this row, and it must be refused as not
        // local.
        QTest::newRow("RAM disk is not local")
            << "a"
            << "200"
            << "M"
            << "R:\\a.kva"
            << "pw"
            << "pw"
            << "路径所在的磁盘非本地磁盘,请重新选择一个路径!" << path;
        // The name "old" makes the test method write old.kva into C:\boxes first, so the container
        // file exists.
        QTest::newRow("container file exists")
            << "old"
            << "200"
            << "M"
            << ""
            << "pw"
            << "pw"
            << "该目录下已经存在同名的保险箱文件\n请重新选择一个目录或者更改保险箱名称!" << path;
        QTest::newRow("empty password") << "a"
                                        << "200"
                                        << "M"
                                        << ""
                                        << ""
                                        << "pw" << noPassword << password;
        // The confirmation comparison is case-sensitive.
        QTest::newRow("confirmation differs in case") << "a"
                                                      << "200"
                                                      << "M"
                                                      << ""
                                                      << "pw"
                                                      << "PW" << mismatch << password;
        // The mismatch is reported before the length when both apply.
        QTest::newRow("33 characters: the mismatch first")
            << "a"
            << "200"
            << "M"
            << "" << kThirtyThree << kThirtyTwo << mismatch << password;
        QTest::newRow("33 characters refused")
            << "a"
            << "200"
            << "M"
            << "" << kThirtyThree << kThirtyThree << "文件保险箱的密码长度不能超过32位,请重新输入!"
            << password;
        // The name "full" makes the test add four boxes first. A 32-character password passes, and
        // the catalogue refusal then puts the focus on the name.
        QTest::newRow("32 characters accepted, the catalogue full")
            << "full"
            << "200"
            << "M"
            << "" << kThirtyTwo << kThirtyTwo
            << "文件保险箱个数已经达到最大限制\n无法再增加新的保险箱!" << name;
        // The driver keeps 32 bytes: a Chinese character takes three.
        const QString chinese10(10, QChar(0x5BC6)), chinese11(11, QChar(0x5BC6));
        // The limit counts UTF-8 bytes: 11 × 3 = 33, one over.
        QTest::newRow("11 Chinese characters (33 bytes) refused")
            << "a"
            << "200"
            << "M"
            << "" << chinese11 << chinese11 << "文件保险箱的密码长度不能超过32位,请重新输入!"
            << password;
        // 10 × 3 = 30 bytes passes, so the row reaches the full-catalogue refusal.
        QTest::newRow("10 Chinese characters (30 bytes) accepted, the catalogue full")
            << "full"
            << "200"
            << "M"
            << "" << chinese10 << chinese10
            << "文件保险箱个数已经达到最大限制\n无法再增加新的保险箱!" << name;
    }
    void checksRefuseInTheirOrder() {
        QFETCH(QString, name);
        QFETCH(QString, size);
        QFETCH(QString, unit);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(int, focus);
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        // Writes a one-byte file where the "old" box's container would go.
        if (name == "old") std::ofstream(HostOf(u"C:\\boxes\\old.kva")).put(0);
        if (name == "full") {
            // These four boxes are enough for the catalogue to refuse another.
            for (const char16_t* box : {u"b1", u"b2", u"b3", u"b4"}) AddBox(box);
        }
        // Kept for the whole test so that R stays mounted while Create runs its checks.
        std::optional<CTmpfsDrive> ramDisk;
        if (path.startsWith("R:")) QVERIFY(ramDisk.emplace(u'R').Mounted());
        // Records the count so the test can show that a refused Create adds nothing.
        const size_t boxes = Catalogue().Count();

        const auto dialog = Shown<CDlgNew>();
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdName, name));
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdSize, size));
        FindControl<QComboBox>(dialog.get(), CDlgNew::kIdUnit)->setCurrentText(unit);
        // Rows with an empty path keep the default that the name produced, C:\boxes\<name>.kva.
        if (!path.isEmpty()) QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdPath, path));
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdPassword, password));
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdConfirm, confirm));
        QVERIFY(PressButton(dialog.get(), CDlgNew::kIdCreateButton));

        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(QString::fromStdU16String(shown[0].text), message);
        QCOMPARE(shown[0].style, kMbIconError | kMbOk);
        QCOMPARE(QString::fromStdU16String(shown[0].caption), QString("Morvane保险箱 V1.2"));
        // The owner is compared as the dialog's QWidget address, which is what the message box
        // records.
        QCOMPARE(shown[0].owner, static_cast<void*>(static_cast<QWidget*>(dialog.get())));
        // After a refusal the focus moves to the field the row names, the window stays open, no
        // worker starts and Create is enabled again.
        QVERIFY(HasFocus(*dialog, focus));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->WorkerRunning());
        QCOMPARE(Catalogue().Count(), boxes);
        QVERIFY(FindControl(dialog.get(), CDlgNew::kIdCreateButton)->isEnabled());
    }

    void missingFolderIsCreatedOnlyOnYes_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(kIdNo);
        QTest::newRow("yes") << int(kIdYes);
    }
    void missingFolderIsCreatedOnlyOnYes() {
        QFETCH(int, answer);
        // Neither C:\boxes\new nor its subfolder exists, so Create first asks whether to make the
        // folder.
        Catalogue().SetDefaultDataPath(u"C:\\boxes\\new\\deeper");
        const auto dialog = Shown<CDlgNew>();
        QVERIFY(TypeInto(dialog.get(), CDlgNew::kIdName, "abc"));
        const QString before = Path(*dialog);
        // The answer is queued before Create so that the Yes/No prompt returns it.
        Messages().Answer(answer);
        QVERIFY(PressButton(dialog.get(), CDlgNew::kIdCreateButton));

        const auto shown = Messages().Shown();
        QCOMPARE(QString::fromStdU16String(shown.at(0).text),
                 QString("保险箱存放的目录不存在，是否创建该目录?"));
        QCOMPARE(shown[0].style, kMbIconQuestion | kMbYesNo);
        // Yes creates both missing levels. Either way the path text stays the same.
        QCOMPARE(FolderExists(u"C:\\boxes\\new\\deeper"), answer == kIdYes);
        QCOMPARE(Path(*dialog), before);
        if (answer == kIdNo) {
            QCOMPARE(shown.size(), size_t(1));
            QVERIFY(HasFocus(*dialog, CDlgNew::kIdPath));
            // On No not even the parent folder is made, and the focus goes back to the path.
            QVERIFY(!FolderExists(u"C:\\boxes\\new"));
        } else {
            // On to the next check: no password yet.
            QCOMPARE(QString::fromStdU16String(shown.at(1).text),
                     QString("文件保险箱的密码不能为空!"));
        }
    }

    void enterAndEscapeEndWithoutCreating_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        // Enter ends with result 1 and Escape with 2, neither creating the box.
        QTest::newRow("Enter") << int(Qt::Key_Return) << 1;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 2;
    }
    void enterAndEscapeEndWithoutCreating() {
        QFETCH(int, key);
        QFETCH(int, result);
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        WhenModal([key](QWidget* modal) {
            TypeInto(modal, CDlgNew::kIdName, "abc");
            TypeInto(modal, CDlgNew::kIdPassword, "pw");
            TypeInto(modal, CDlgNew::kIdConfirm, "pw");
            // Enter in the description is a new line there.
            TypeInto(modal, CDlgNew::kIdDescription, "one\ntwo");
            QVERIFY(modal->isVisible());
            QCOMPARE(ControlText(FindControl(modal, CDlgNew::kIdDescription)), QString("one\ntwo"));
            // The key goes to the name field, where it ends the dialog instead of adding a line.
            QTest::keyClick(FindControl(modal, CDlgNew::kIdName), Qt::Key(key));
        });
        CDlgNew dialog;
        QCOMPARE(dialog.exec(), result);
        // Nothing is created, no container file is written and no message is shown, so the keys
        // skip the checks entirely.
        QVERIFY(!dialog.Created());
        QCOMPARE(Catalogue().Count(), size_t(0));
        QVERIFY(!FileExists(u"C:\\boxes\\abc.kva"));
        QVERIFY(Messages().Shown().empty());
    }

    void cancelAndCloseButtonsEndAsCancelled_data() {
        QTest::addColumn<int>("button");
        // The dialog's Cancel button and the skin's close button are both tried.
        QTest::newRow("cancel") << CDlgNew::kIdCancelButton;
        QTest::newRow("close") << CSkinDialog::kIdCloseButton;
    }
    void cancelAndCloseButtonsEndAsCancelled() {
        QFETCH(int, button);
        WhenModal([button](QWidget* modal) { PressButton(modal, button); });
        CDlgNew dialog;
        // Both buttons end with 2, the same result as Escape.
        QCOMPARE(dialog.exec(), 2);
        QVERIFY(!dialog.Created());
    }
};

QTEST_MAIN(DlgNewTest)
#include "DlgNewTest.moc"
