// The default storage path dialog: the drive table and its verdicts, the two ways to propose a
// folder, the checks of OK in their order, and the refusal to cancel while no path is stored.
#include "dialogs/DlgSetPath.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "HostPath.h"
#include "TestDrives.h"
#include "WindowTest.h"
#include "dialogs/BoxDialogs.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/WindowsPath.h"

namespace {

// Each expected message text is compared whole with the text of a recorded box. kNtfsQuestion and
// kCreateQuestion are yes/no questions, and every other text is an error with an OK button.
const QString kMustSet = "保险箱默认存放路径不能为空,必须设定!";
const QString kMissingDisk = "路径所在的磁盘不存在,请重新选择一个路径!";
const QString kNotLocal = "路径所在的磁盘非本地磁盘,请重新选择一个路径!";
const QString kNtfsQuestion =
    "提示: 当前路径所在的磁盘并非是NTFS格式的磁盘,不能充分利用NTFS格式的新特征,"
    "但不影响软件的正常使用\n是否继续下去?";
const QString kCreateQuestion = "保险箱默认存放路径不存在，是否创建该目录?";
const QString kCreateFailed = "保险箱默认存放路径创建失败!\n请重新选择一个目录。";

// Reads the path edit's current text, which is what the dialog shows and what OK checks.
QString Path(QWidget* dialog) {
    return ControlText(FindControl(dialog, CDlgSetPath::kIdPath));
}

bool PathHasFocus(QWidget* dialog) {
    return dialog->focusWidget() == FindControl(dialog, CDlgSetPath::kIdPath);
}

QTreeWidget* DriveTable(QWidget* dialog) {
    return FindControl<QTreeWidget>(dialog, CDlgSetPath::kIdDrives);
}

// Each row as "letter|type|file system|verdict".
QStringList Rows(QTreeWidget* table) {
    QStringList rows;
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = table->topLevelItem(i);
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) cells << item->text(column);
        rows << cells.join('|');
    }
    return rows;
}

// As the window system delivers one: a click, then the second press as a double click.
void DoubleClick(QTreeWidget* table, const QPoint& point) {
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, point);
}

// What the catalogue file holds now, read by a catalogue of its own.
QString StoredPath() {
    // A second catalogue reads the file fresh, so changes that g_catalogue holds only in memory do
    // not show. "<unreadable>" stands for a file that is missing or fails to load, so comparisons
    // against a real path fail.
    SafeBoxCatalogue file(g_catalogue.CatalogueFilePath());
    if (!file.Load()) return QStringLiteral("<unreadable>");
    return QString::fromStdU16String(file.DefaultDataPath());
}

QStringList Texts(const std::vector<MessageBoxRequest>& shown) {
    QStringList texts;
    for (const auto& box : shown) texts << QString::fromStdU16String(box.text);
    return texts;
}

}  // namespace

class DlgSetPathTest : public CWindowTest {
    Q_OBJECT
private:
    // Checks that the boxes were shown in exactly the expected order. For each one it checks the
    // style (question icon with Yes/No for the two questions, error icon with OK otherwise), the
    // caption, and that the dialog is the owner.
    void VerifyBoxes(const QStringList& texts, CDlgSetPath& dialog) {
        const auto shown = Messages().Shown();
        QCOMPARE(Texts(shown), texts);
        for (const auto& box : shown) {
            const QString text = QString::fromStdU16String(box.text);
            const bool question = text == kNtfsQuestion || text == kCreateQuestion;
            QCOMPARE(box.style, question ? kMbIconQuestion | kMbYesNo : kMbIconError | kMbOk);
            QCOMPARE(QString::fromStdU16String(box.caption), QString("Morvane保险箱 V1.2"));
            // The dialog is cast to QWidget* before void*, so the address compared is that of its
            // widget part, which is the form the owner is recorded in.
            QCOMPARE(box.owner, static_cast<void*>(static_cast<QWidget*>(&dialog)));
        }
    }

private slots:
    // C: is the test machine's own disk, a Linux file system; N: is NTFS, R: a RAM disk, and K:
    // a driver device with nothing behind it, for which the shell has no type.
    void listsEachDriveWithItsVerdict() {
        // The stored path keeps its trailing backslash, and the edit shows it as stored.
        Catalogue().SetDefaultDataPath(u"C:\\old\\");
        const CNtfsDrive ntfs(u'N');
        QVERIFY(ntfs.Mounted());
        const CTmpfsDrive ramDisk(u'R');
        QVERIFY(ramDisk.Mounted());
        // K has no drive type, so it gets no row: the table holds only C, N and R.
        FakeDevice(u'K');

        const auto dialog = Shown<CDlgSetPath>();
        QCOMPARE(dialog->size(), QSize(450, 378));
        QCOMPARE(Path(dialog.get()), QString("C:\\old\\"));
        QVERIFY(PathHasFocus(dialog.get()));

        QTreeWidget* table = DriveTable(dialog.get());
        QCOMPARE(table->geometry(), QRect(33, 215, 382, 95));
        const QStringList titles = {"盘符", "磁盘类型", "磁盘格式", "可/否"};
        const QList<int> widths = {60, 100, 100, 80};
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(table->headerItem()->text(column), titles[column]);
            QCOMPARE(table->header()->sectionSize(column), widths[column]);
            // Column 0's header is aligned left and the other three are aligned right.
            const Qt::Alignment side = column == 0 ? Qt::AlignLeft : Qt::AlignRight;
            QVERIFY(Qt::Alignment(table->headerItem()->textAlignment(column)) & side);
        }

        const QStringList rows = Rows(table);
        QCOMPARE(rows.size(), 3);
        const QStringList c = rows[0].split('|');
        QCOMPARE(c[0], QString("C"));
        QCOMPARE(c[1], QString("本地磁盘"));
        // C's file system is whatever the host uses. The test only requires that it is not empty,
        // is not NTFS and is written in upper case.
        QVERIFY(!c[2].isEmpty() && c[2] != "NTFS" && c[2] == c[2].toUpper());
        QCOMPARE(c[3], QString("可以"));
        QCOMPARE(rows[1], QString("N|本地磁盘|NTFS|推荐"));
        QCOMPARE(rows[2], QString("R|RAM 磁盘|TMPFS|不可"));
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            QVERIFY(!table->topLevelItem(i)->icon(0).isNull());
            QVERIFY(table->topLevelItem(i)->textAlignment(3) & Qt::AlignRight);
        }
        // No row starts selected, so a double click is the only way to pick one.
        QVERIFY(table->selectedItems().isEmpty());
    }

    void doubleClickProposesAFolderOnAUsableDrive_data() {
        QTest::addColumn<int>("row");  // -1: below the rows
        QTest::addColumn<QString>("path");
        // C: is the root file system: the proposal lies in the person's home.
        QTest::newRow("a possible drive") << 0 << "C:\\home\\Qel Kestrova";
        // Row 1 is the RAM disk R. Its verdict forbids its use, so the edit keeps the old path.
        QTest::newRow("a drive that is not possible") << 1 << "C:\\old";
        QTest::newRow("outside a row") << -1 << "C:\\old";
    }
    void doubleClickProposesAFolderOnAUsableDrive() {
        QFETCH(int, row);
        QFETCH(QString, path);
        Catalogue().SetDefaultDataPath(u"C:\\old");
        const CTmpfsDrive ramDisk(u'R');
        QVERIFY(ramDisk.Mounted());
        const auto dialog = Shown<CDlgSetPath>();
        QTreeWidget* table = DriveTable(dialog.get());
        // N is not mounted in this test, so only C and R are listed.
        QCOMPARE(table->topLevelItemCount(), 2);
        const QRect last = table->visualItemRect(table->topLevelItem(1));
        // For -1 the point lies 10 pixels below the last row. The next check makes sure it is
        // still inside the viewport, so the double click lands on empty space in the table.
        const QPoint point = row < 0 ? QPoint(last.left() + 10, last.bottom() + 10)
                                     : table->visualItemRect(table->topLevelItem(row)).center();
        QVERIFY(table->viewport()->rect().contains(point));
        DoubleClick(table, point);
        QCOMPARE(Path(dialog.get()), path);
        QVERIFY(Messages().Shown().empty());
        // A double click only fills the edit: no message is shown and nothing is stored.
        QCOMPARE(Catalogue().DefaultDataPath(), std::u16string(u"C:\\old"));
    }

    void browseProposesTheFolderNameInTheChosenFolder_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("path");
        QTest::newRow("a folder") << "C:\\boxes"
                                  << "C:\\boxes\\Qel Kestrova";
        // The proposal is the chosen folder, one backslash, then the folder name. Doubled trailing
        // backslashes collapse into that single one, and a drive root does not get a second
        // backslash.
        QTest::newRow("a folder with backslashes") << "C:\\boxes\\\\"
                                                   << "C:\\boxes\\Qel Kestrova";
        QTest::newRow("a drive's root") << "C:\\"
                                        << "C:\\Qel Kestrova";
        // An empty answer stands for both a cancelled chooser and a folder on no drive, and either
        // way the edit keeps its text.
        QTest::newRow("cancelled or on no drive: unchanged") << ""
                                                             << "C:\\old";
    }
    void browseProposesTheFolderNameInTheChosenFolder() {
        QFETCH(QString, chosen);
        QFETCH(QString, path);
        Catalogue().SetDefaultDataPath(u"C:\\old");
        const auto dialog = Shown<CDlgSetPath>();
        // AnswerChooser makes the folder request return this answer without opening a dialog.
        // ChooserRequests records what the dialog asked for.
        AnswerChooser(chosen);
        QVERIFY(PressButton(dialog.get(), CDlgSetPath::kIdBrowse));
        QCOMPARE(Path(dialog.get()), path);
        QCOMPARE(ChooserRequests().size(), size_t(1));
        QCOMPARE(ChooserRequests()[0].kind, ChooserRequest::Kind::Folder);
        QCOMPARE(ChooserRequests()[0].title, QString("选择保险箱默认存放目录"));
        // The chooser starts at the path currently in the edit.
        QCOMPARE(ChooserRequests()[0].start, QString("C:\\old"));
        QCOMPARE(Catalogue().DefaultDataPath(), std::u16string(u"C:\\old"));
    }

    // Through the toolkit's own folder dialog: the host folder comes back through the drive map,
    // and one on no drive (the test machine's root, above its C:) changes nothing.
    void browseTakesTheHostFolderThroughTheDriveMap_data() {
        QTest::addColumn<QString>("hostFolder");
        QTest::addColumn<QString>("path");
        QTest::newRow("on C:") << QString::fromStdString(HostOf(u"C:\\boxes"))
                               << "C:\\boxes\\Qel Kestrova";
        QTest::newRow("on no drive") << qEnvironmentVariable("KESTROVA_TEST_ROOT") << "C:\\old";
    }
    void browseTakesTheHostFolderThroughTheDriveMap() {
        QFETCH(QString, hostFolder);
        QFETCH(QString, path);
        Catalogue().SetDefaultDataPath(u"C:\\old");
        // An empty answerer makes browsing open the real QFileDialog. The answerer returned here
        // is the previous one, kept to be put back later.
        const ChooserAnswerer answerer = SetChooserAnswerer({});
        const auto dialog = Shown<CDlgSetPath>();
        // The modal seen here is the QFileDialog opened by the Browse press below, not the path
        // dialog.
        WhenModal([hostFolder](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            QVERIFY(chooser);
            QCOMPARE(chooser->windowTitle(), QString("选择保险箱默认存放目录"));
            ChooseInFileDialog(chooser, hostFolder);
        });
        PressButton(dialog.get(), CDlgSetPath::kIdBrowse);
        // The old answerer is put back before the comparison, because a failing QCOMPARE returns
        // from the test and would otherwise leave the real chooser active for later tests.
        SetChooserAnswerer(answerer);
        QCOMPARE(Path(dialog.get()), path);
    }

    // Each row passes every check before the one that stops it; nothing is stored or created.
    void okChecksStopInTheirOrder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("empty") << "" << QList<int>{} << QStringList{kMustSet};
        QTest::newRow("a letter without a volume")
            << "Q:\\boxes" << QList<int>{} << QStringList{kMissingDisk};
        // Without a backslash after the colon, the path is refused with the same message as a
        // drive that does not exist.
        QTest::newRow("no backslash after the colon")
            << "C:boxes" << QList<int>{} << QStringList{kMissingDisk};
        QTest::newRow("a RAM disk is not local")
            << "R:\\boxes" << QList<int>{} << QStringList{kNotLocal};
        // kIdNo answers the NTFS question, so the create question is never reached.
        QTest::newRow("not NTFS, and the user stops")
            << "C:\\boxes\\new" << QList<int>{kIdNo} << QStringList{kNtfsQuestion};
        QTest::newRow("the folder is not to be created")
            << "C:\\boxes\\new" << QList<int>{kIdYes, kIdNo}
            << QStringList{kNtfsQuestion, kCreateQuestion};
        // C:\boxes\file is made a regular file below, so no folder can be created beneath it, even
        // though both questions are answered yes.
        QTest::newRow("the folder cannot be created")
            << "C:\\boxes\\file\\new" << QList<int>{kIdYes, kIdYes}
            << QStringList{kNtfsQuestion, kCreateQuestion, kCreateFailed};
    }
    void okChecksStopInTheirOrder() {
        QFETCH(QString, path);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, texts);
        Catalogue().SetDefaultDataPath(u"C:\\old");
        // Saving first puts C:\old into the file, so StoredPath can show that a refused OK wrote
        // nothing.
        QVERIFY(Catalogue().Save());
        // A one-byte file at C:\boxes\file is the obstacle for the "cannot be created" row.
        std::ofstream(HostOf(u"C:\\boxes\\file")).put(0);
        // The RAM disk is mounted only for the row that needs it. The optional keeps it mounted
        // until the test ends.
        std::optional<CTmpfsDrive> ramDisk;
        if (path.startsWith("R:")) QVERIFY(ramDisk.emplace(u'R').Mounted());
        // Answers are queued in order, and the question boxes take them one by one as they appear.
        for (const int answer : answers) Messages().Answer(answer);

        const auto dialog = Shown<CDlgSetPath>();
        QVERIFY(TypeInto(dialog.get(), CDlgSetPath::kIdPath, path));
        QVERIFY(PressButton(dialog.get(), CDlgSetPath::kIdOkButton));

        VerifyBoxes(texts, *dialog);
        QVERIFY(dialog->isVisible());
        // After any refusal, focus goes back to the path edit and the typed text stays as it was.
        QVERIFY(PathHasFocus(dialog.get()));
        QCOMPARE(Path(dialog.get()), path);
        QVERIFY(!FolderExists(u"C:\\boxes\\new"));
        QCOMPARE(Catalogue().DefaultDataPath(), std::u16string(u"C:\\old"));
        QCOMPARE(StoredPath(), QString("C:\\old"));
    }

    void okStoresThePathAsTyped_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("a missing folder, created")
            << "C:\\boxes\\new\\deeper" << QStringList{kNtfsQuestion, kCreateQuestion};
        // The path is stored exactly as typed, so a trailing backslash is kept in memory and in
        // the file.
        QTest::newRow("with a trailing backslash") << "C:\\boxes\\" << QStringList{kNtfsQuestion};
        QTest::newRow("without one") << "C:\\boxes" << QStringList{kNtfsQuestion};
        QTest::newRow("a drive's root") << "C:\\" << QStringList{kNtfsQuestion};
        // On NTFS the format question is skipped, so the only box is the one asking whether to
        // create the folder.
        QTest::newRow("on NTFS nothing to ask but the folder")
            << "N:\\Qel Kestrova" << QStringList{kCreateQuestion};
    }
    void okStoresThePathAsTyped() {
        QFETCH(QString, path);
        QFETCH(QStringList, texts);
        Catalogue().SetDefaultDataPath(u"C:\\old");
        std::optional<CNtfsDrive> ntfs;
        if (path.startsWith("N:")) QVERIFY(ntfs.emplace(u'N').Mounted());

        const auto dialog = Shown<CDlgSetPath>();
        QVERIFY(TypeInto(dialog.get(), CDlgSetPath::kIdPath, path));
        QVERIFY(PressButton(dialog.get(), CDlgSetPath::kIdOkButton));

        VerifyBoxes(texts, *dialog);
        // A successful OK closes the dialog with kOk and stores the path both in memory and in the
        // catalogue file.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(CSkinDialog::kOk));
        QVERIFY(FolderExists(path.toStdU16String()));
        QCOMPARE(QString::fromStdU16String(Catalogue().DefaultDataPath()), path);
        QCOMPARE(StoredPath(), path);
    }

    // A path typed in the host's form is taken in its Windows form and shown so, and every check
    // runs on that form; a host path that no drive holds stays as typed and is refused.
    void aHostPathIsTakenInItsWindowsForm_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("texts");
        // The host form of C:\boxes, which the rows extend with forward slashes.
        const QString boxes = QString::fromStdString(HostOf(u"C:\\boxes"));
        QTest::newRow("a missing folder on C:")
            << boxes + "/新的"
            << "C:\\boxes\\新的" << QStringList{kNtfsQuestion, kCreateQuestion};
        QTest::newRow("with a trailing slash") << boxes + "/"
                                               << "C:\\boxes\\" << QStringList{kNtfsQuestion};
        // A host folder under the test root that no drive maps to. It stays in host form and is
        // refused as lying on a missing disk.
        const QString outside = qEnvironmentVariable("KESTROVA_TEST_ROOT") + "/boxes";
        QTest::newRow("on no drive") << outside << outside << QStringList{kMissingDisk};
    }
    void aHostPathIsTakenInItsWindowsForm() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QStringList, texts);
        Catalogue().SetDefaultDataPath(u"C:\\old");
        const auto dialog = Shown<CDlgSetPath>();
        QVERIFY(TypeInto(dialog.get(), CDlgSetPath::kIdPath, typed));
        QVERIFY(PressButton(dialog.get(), CDlgSetPath::kIdOkButton));

        VerifyBoxes(texts, *dialog);
        QCOMPARE(Path(dialog.get()), shown);
        // A row ends by being taken unless its last message is the missing-disk refusal.
        const bool taken = texts.last() != kMissingDisk;
        QCOMPARE(dialog->isVisible(), !taken);
        QCOMPARE(QString::fromStdU16String(Catalogue().DefaultDataPath()),
                 taken ? shown : QString("C:\\old"));
    }

    // Not even a missing folder is looked at: the path is the stored one.
    void okWithThePathUnchangedWritesNothing() {
        // Q:\gone lies on a drive that does not exist. OK with an unchanged path accepts it
        // without checking it.
        Catalogue().SetDefaultDataPath(u"Q:\\gone");
        const std::string catalogueFile = HostOf(Catalogue().CatalogueFilePath());
        // The catalogue file is removed so that its absence afterwards shows OK wrote nothing.
        std::filesystem::remove(catalogueFile);
        const auto dialog = Shown<CDlgSetPath>();
        QVERIFY(PressButton(dialog.get(), CDlgSetPath::kIdOkButton));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(CSkinDialog::kOk));
        QVERIFY(Messages().Shown().empty());
        QVERIFY(!std::filesystem::exists(catalogueFile));
    }

    // Cancel, close and Escape are one request: refused on the first run until a path is stored,
    // afterwards the dialog ends as cancelled without writing.
    void cancellingNeedsAStoredPath_data() {
        QTest::addColumn<int>("way");  // a button's id, or 0 for Escape
        QTest::newRow("cancel") << CDlgSetPath::kIdCancelButton;
        QTest::newRow("close") << CSkinDialog::kIdCloseButton;
        QTest::newRow("Escape") << 0;
    }
    void cancellingNeedsAStoredPath() {
        QFETCH(int, way);
        // Escape is sent to the path edit, and every other way is a button press by id.
        const auto cancel = [way](QWidget* dialog) {
            if (way == 0) {
                QTest::keyClick(FindControl(dialog, CDlgSetPath::kIdPath), Qt::Key_Escape);
            } else {
                QVERIFY(PressButton(dialog, way));
            }
        };
        // The catalogue holds no path on this first run, so both cancel attempts are refused with
        // kMustSet, even after a path has been typed. OK then stores it after the NTFS question.
        WhenModal([&](QWidget* modal) {
            cancel(modal);
            QVERIFY(modal->isVisible());
            QVERIFY(PathHasFocus(modal));
            TypeInto(modal, CDlgSetPath::kIdPath, "C:\\boxes");
            cancel(modal);  // typed, not stored
            QVERIFY(modal->isVisible());
            PressButton(modal, CDlgSetPath::kIdOkButton);
        });
        CDlgSetPath first;
        QCOMPARE(first.exec(), 1);
        // The two kMustSet boxes come from the two refused cancels, and the NTFS question from OK.
        // C:\boxes already exists, so there is no create question.
        QCOMPARE(Texts(Messages().Shown()), (QStringList{kMustSet, kMustSet, kNtfsQuestion}));
        QCOMPARE(StoredPath(), QString("C:\\boxes"));

        // The second run starts with a stored path, so cancelling succeeds. Removing the file
        // shows that the typed C:\elsewhere is neither stored nor written.
        const std::string catalogueFile = HostOf(Catalogue().CatalogueFilePath());
        std::filesystem::remove(catalogueFile);
        WhenModal([&](QWidget* modal) {
            TypeInto(modal, CDlgSetPath::kIdPath, "C:\\elsewhere");
            cancel(modal);
        });
        CDlgSetPath later;
        QCOMPARE(later.exec(), 2);
        // Recorded boxes build up over the whole test, so a count still at 3 means the second run
        // showed none.
        QCOMPARE(Messages().Shown().size(), size_t(3));
        QCOMPARE(Catalogue().DefaultDataPath(), std::u16string(u"C:\\boxes"));
        QVERIFY(!std::filesystem::exists(catalogueFile));
    }

    // Enter is OK with its checks, so the first run cannot end without a path.
    void enterRunsTheChecks() {
        WhenModal([](QWidget* modal) {
            QWidget* path = FindControl(modal, CDlgSetPath::kIdPath);
            // Return with an empty path is refused with kMustSet and the dialog stays open. After
            // a path is typed, Return runs OK's checks and stores it.
            QTest::keyClick(path, Qt::Key_Return);
            QVERIFY(modal->isVisible());
            TypeInto(modal, CDlgSetPath::kIdPath, "C:\\boxes");
            QTest::keyClick(path, Qt::Key_Return);
        });
        CDlgSetPath dialog;
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(Texts(Messages().Shown()), (QStringList{kMustSet, kNtfsQuestion}));
        QCOMPARE(StoredPath(), QString("C:\\boxes"));
    }

    void theEntryPointAnswersOkOrCancel() {
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        WhenModal([](QWidget* modal) { PressButton(modal, CDlgSetPath::kIdCancelButton); });
        // RunSetPathDialog turns the dialog's result into kIdCancel or kIdOk.
        QCOMPARE(RunSetPathDialog(nullptr), int(kIdCancel));
        WhenModal([](QWidget* modal) { PressButton(modal, CDlgSetPath::kIdOkButton); });
        QCOMPARE(RunSetPathDialog(nullptr), int(kIdOk));
    }
};

QTEST_MAIN(DlgSetPathTest)
#include "DlgSetPathTest.moc"
