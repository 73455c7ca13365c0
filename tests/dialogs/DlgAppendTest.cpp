// The append dialog: its layout, the file chooser filling path and name, the checks in their
// order, the import with its two endings, and the keys and buttons that end it.
#include "dialogs/DlgAppend.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "HostPath.h"
#include "WindowTest.h"
#include "dialogs/BoxDialogs.h"
#include "engine/ContainerFile.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/Prefix.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"

namespace {

// A container of whole MB as a new box leaves it (sparse, only its check block written), at a
// Windows path below C:\.
void MakeFile(std::u16string_view windowsPath, uint64_t sizeMB) {
    const std::string host = HostOf(windowsPath);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::remove(host);
    SafeBox box;
    box.path = windowsPath;
    box.password = u"pw";
    QVERIFY(CreateContainerFile(box));
    std::filesystem::resize_file(host, sizeMB << 20);
}

void Patch(std::u16string_view windowsPath, uint64_t offset, std::string_view bytes) {
    std::fstream file(HostOf(windowsPath), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The opening fields of a header the driver has sealed; the rest of it is the driver's.
std::string SealedHeaderStart() {
    std::string start(kDriverHeaderMagic, sizeof kDriverHeaderMagic);
    for (const uint32_t field : {kDriverHeaderVersion, kDriverHeaderKdfScrypt}) {
        start.append(reinterpret_cast<const char*>(&field), sizeof field);
    }
    return start + "salt, nonce and the wrapped key";
}

bool HasFocus(QWidget* dialog, int id) {
    return dialog->focusWidget() == FindControl(dialog, id);
}

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

class DlgAppendTest : public CWindowTest {
    Q_OBJECT
private:
    // Fills the dialog as a user does and presses the append button.
    static void Append(QWidget* dialog, const QString& name, const QString& path) {
        TypeInto(dialog, CDlgAppend::kIdName, name);
        TypeInto(dialog, CDlgAppend::kIdPath, path);
        PressButton(dialog, CDlgAppend::kIdAppendButton);
    }

private slots:
    void controlsSitAtTheirPlacesWithTheNameFocused() {
        std::filesystem::create_directories(HostOf(u"C:\\busy"));
        QCOMPARE(DefineDrive(u'E', HostOf(u"C:\\busy")), 0u);
        const auto dialog = Shown<CDlgAppend>();
        QCOMPARE(dialog->size(), QSize(450, 278));
        const struct {
            int id;
            QRect geometry;
        } controls[] = {
            {CDlgAppend::kIdName, {112, 100, 100, 21}},
            {CDlgAppend::kIdPath, {112, 125, 244, 21}},
            {CDlgAppend::kIdBrowse, {360, 125, 55, 21}},
            {CDlgAppend::kIdDrive, {112, 150, 100, 21}},
            {CDlgAppend::kIdDescription, {112, 175, 303, 38}},
            {CDlgAppend::kIdAppendButton, {122, 237, 75, 25}},
            {CDlgAppend::kIdCancelButton, {250, 237, 75, 25}},
            {CDlgAppend::kIdCloseButton, {426, 2, 22, 14}},
        };
        for (const auto& control : controls) {
            QWidget* widget = FindControl(dialog.get(), control.id);
            QVERIFY2(widget, qPrintable(QString::number(control.id)));
            QCOMPARE(widget->geometry(), control.geometry);
        }
        QVERIFY(HasFocus(dialog.get(), CDlgAppend::kIdName));
        auto* drive = FindControl<QComboBox>(dialog.get(), CDlgAppend::kIdDrive);
        QCOMPARE(drive->currentIndex(), 0);
        QCOMPARE(drive->itemText(0), QString("自动分配"));
        QCOMPARE(drive->itemText(1), QString("D"));
        QCOMPARE(drive->itemText(2), QString("F"));  // E is taken
        QCOMPARE(drive->count(), 23);
    }

    void browseFillsPathAndName_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("name up to the extension") << "D:\\old\\box1.kva"
                                                  << "D:\\old\\box1.kva"
                                                  << "box1";
        QTest::newRow("up to the last dot") << "C:\\boxes\\工作.资料.KVA"
                                            << "C:\\boxes\\工作.资料.KVA"
                                            << "工作.资料";
        QTest::newRow("no dot: no name") << "C:\\boxes\\box1"
                                         << "C:\\boxes\\box1"
                                         << "";
        QTest::newRow("a dot in the folder only") << "C:\\v1.0\\box1"
                                                  << "C:\\v1.0\\box1"
                                                  << "";
        QTest::newRow("cancelled: unchanged") << ""
                                              << "C:\\typed.kva"
                                              << "typed";
    }
    void browseFillsPathAndName() {
        QFETCH(QString, chosen);
        QFETCH(QString, path);
        QFETCH(QString, name);
        const auto dialog = Shown<CDlgAppend>();
        QVERIFY(TypeInto(dialog.get(), CDlgAppend::kIdName, "typed"));
        QVERIFY(TypeInto(dialog.get(), CDlgAppend::kIdPath, "C:\\typed.kva"));
        AnswerChooser(chosen);
        QVERIFY(PressButton(dialog.get(), CDlgAppend::kIdBrowse));
        QCOMPARE(ControlText(FindControl(dialog.get(), CDlgAppend::kIdPath)), path);
        QCOMPARE(ControlText(FindControl(dialog.get(), CDlgAppend::kIdName)), name);
        QCOMPARE(ChooserRequests().size(), size_t(1));
        QCOMPARE(ChooserRequests()[0].kind, ChooserRequest::Kind::OpenFile);
        QCOMPARE(ChooserRequests()[0].title, QString("选择要导入的文件保险箱文件"));
        QCOMPARE(ChooserRequests()[0].start, QString("C:\\typed.kva"));  // in the file's folder
    }

    // With an empty path field the chooser starts in the default storage folder, never in the
    // folder the program was started in.
    void anEmptyPathStartsTheChooserInTheDefaultFolder() {
        Catalogue().SetDefaultDataPath(u"C:\\boxes\\Qel Kestrova");
        const auto dialog = Shown<CDlgAppend>();
        AnswerChooser("");
        QVERIFY(PressButton(dialog.get(), CDlgAppend::kIdBrowse));
        QCOMPARE(ChooserRequests().size(), size_t(1));
        QCOMPARE(ChooserRequests()[0].start, QString("C:\\boxes\\Qel Kestrova"));
    }

    // The chooser's one filter is named as the product names container files; the chooser
    // shows it by that name and matches its pattern in any letter case (the chooser's tests).
    void theFilterNamesContainerFiles() {
        const auto dialog = Shown<CDlgAppend>();
        AnswerChooser("");
        QVERIFY(PressButton(dialog.get(), CDlgAppend::kIdBrowse));
        QCOMPARE(ChooserRequests().at(0).filter, QStringLiteral("Morvane保险箱文件 (*.KVA)"));
    }

    // Each row passes every check before the one it fails; nothing is imported.
    void checksRefuseInTheirOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("sizeMB");  // of a file made at path; -1: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        const QString missing = "要导入的保险箱文件不存在!";
        const QString badSize = "要追加的保险箱大小不符合Morvane保险箱的标准!";
        const int name = CDlgAppend::kIdName, path = CDlgAppend::kIdPath;
        QTest::newRow("empty name") << ""
                                    << "C:\\boxes\\a.kva" << 8 << "保险箱名字不能为空!" << name;
        QTest::newRow("no file") << "a"
                                 << "C:\\boxes\\a.kva" << -1 << missing << path;
        QTest::newRow("a folder") << "a"
                                  << "C:\\boxes" << -1 << missing << path;
        QTest::newRow("empty path") << "a"
                                    << "" << -1 << missing << path;
        QTest::newRow("7 MB") << "a"
                              << "C:\\boxes\\a.kva" << 7 << badSize << path;
        QTest::newRow("4097 MB") << "a"
                                 << "C:\\boxes\\a.kva" << 4097 << badSize << path;
        QTest::newRow("6 GB") << "a"
                              << "C:\\boxes\\a.kva" << 6144 << badSize << path;
        QTest::newRow("empty file") << "a"
                                    << "C:\\boxes\\a.kva" << 0 << badSize << path;
    }
    void checksRefuseInTheirOrder() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(int, sizeMB);
        QFETCH(QString, message);
        QFETCH(int, focus);
        if (sizeMB >= 0) MakeFile(path.toStdU16String(), sizeMB);
        const auto dialog = Shown<CDlgAppend>();
        Append(dialog.get(), name, path);

        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text), message);
        QCOMPARE(shown[0].style, kMbIconError | kMbOk);
        QCOMPARE(Text(shown[0].caption), QString("Morvane保险箱 V1.2"));
        QCOMPARE(shown[0].owner, static_cast<void*>(static_cast<QWidget*>(dialog.get())));
        QVERIFY(HasFocus(dialog.get(), focus));
        QVERIFY(dialog->isVisible());
        QCOMPARE(Catalogue().Count(), size_t(0));
    }

    // The bounds are taken; the record keeps the typed name, the chosen letter and the
    // description, and the dialog ends with OK after telling the success.
    void aFittingFileIsImported_data() {
        QTest::addColumn<int>("sizeMB");
        QTest::newRow("8 MB") << 8;
        QTest::newRow("4096 MB") << 4096;
    }
    void aFittingFileIsImported() {
        QFETCH(int, sizeMB);
        MakeFile(u"C:\\old\\box1.kva", sizeMB);
        WhenModal([](QWidget* modal) {
            FindControl<QComboBox>(modal, CDlgAppend::kIdDrive)->setCurrentText("K");
            TypeInto(modal, CDlgAppend::kIdDescription, "旧的\n资料");
            Append(modal, "工作资料", "C:\\old\\box1.kva");
            if (modal->isVisible()) CloseModal(modal);  // refused: fail below, not hang
        });
        CDlgAppend dialog;
        QCOMPARE(dialog.exec(), 1);

        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text), QString("文件保险箱追加成功!"));
        QCOMPARE(shown[0].style, kMbIconInformation | kMbOk);
        SafeBox box;
        QVERIFY(Catalogue().Find(u"工作资料", box));
        QCOMPARE(Text(box.path), QString("C:\\old\\box1.kva"));
        QCOMPARE(box.sizeMB, uint32_t(sizeMB));
        QCOMPARE(box.driveLetter, u'K');
        QCOMPARE(Text(box.description), QString("旧的\n资料"));
        QVERIFY(box.password.empty());
        QCOMPARE(Catalogue().Count(), size_t(1));
    }

    // A file typed in the host's form is appended under its Windows form, which the field shows.
    void aHostPathIsTakenInItsWindowsForm() {
        MakeFile(u"C:\\old\\box1.kva", 8);
        const auto dialog = Shown<CDlgAppend>();
        Append(dialog.get(), "box1", QString::fromStdString(HostOf(u"C:\\old\\box1.kva")));
        QCOMPARE(Messages().Texts(), std::vector<std::u16string>{u"文件保险箱追加成功!"});
        QCOMPARE(ControlText(FindControl(dialog.get(), CDlgAppend::kIdPath)),
                 QString("C:\\old\\box1.kva"));
        SafeBox box;
        QVERIFY(Catalogue().Find(u"box1", box));
        QCOMPARE(Text(box.path), QString("C:\\old\\box1.kva"));
    }

    // Only a regular file that is recognisably a container is taken, and nothing else with the
    // size: Delete later removes the file that the record names, as root. A file of a fitting
    // size is told that it is no box; a link's own size is none.
    void onlyARecognisableContainerIsTaken_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString taken = "文件保险箱追加成功!";
        const QString noBox = "要追加的文件不是Morvane保险箱文件!";
        QTest::newRow("never opened") << "new" << taken;
        QTest::newRow("opened: the driver's header") << "sealed" << taken;
        QTest::newRow("zero-filled") << "zeros" << noBox;
        QTest::newRow("no check block") << "no check block" << noBox;
        QTest::newRow("a check block of other letters") << "upper-case check block" << noBox;
        QTest::newRow("header of another kind") << "other header" << noBox;
        QTest::newRow("in a linked folder") << "linked folder" << noBox;
        QTest::newRow("a link to a container")
            << "link" << QString("要追加的保险箱大小不符合Morvane保险箱的标准!");
    }
    void onlyARecognisableContainerIsTaken() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        std::u16string path = u"C:\\old\\box1.kva";
        MakeFile(path, 8);
        if (kind == "sealed") Patch(path, 0, SealedHeaderStart());
        if (kind == "zeros") Patch(path, 448, std::string(64, '\0'));
        if (kind == "no check block") {
            Patch(path, 0, SealedHeaderStart());
            Patch(path, 448, std::string(64, '\0'));
        }
        if (kind == "upper-case check block") Patch(path, 448, std::string(64, 'A'));
        if (kind == "other header") Patch(path, 0, "KVADRV02");
        if (kind == "link") {
            std::filesystem::rename(HostOf(path), HostOf(u"C:\\old\\real.kva"));
            std::filesystem::create_symlink(HostOf(u"C:\\old\\real.kva"), HostOf(path));
        }
        if (kind == "linked folder") {
            std::filesystem::create_directory_symlink(HostOf(u"C:\\old"), HostOf(u"C:\\linked"));
            path = u"C:\\linked\\box1.kva";
        }
        const auto dialog = Shown<CDlgAppend>();
        Append(dialog.get(), "box1", Text(path));

        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(Text(shown[0].text), message);
        QCOMPARE(Catalogue().Count(), size_t(message == "文件保险箱追加成功!" ? 1 : 0));
    }

    // The engine tells why it refused, then the dialog says the append failed and stays open.
    void aRefusedImportIsToldTwice_data() {
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("same name") << 1 << "b1"
                                   << "同名的保险箱已经存在，请更改保险箱名字";
        QTest::newRow("catalogue full") << 4 << "new"
                                        << "已经达到文件保险箱的最大个数,无法再导入新的保险箱!";
    }
    void aRefusedImportIsToldTwice() {
        QFETCH(int, boxes);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        for (int i = 1; i <= boxes; ++i) AddBox(u"b" + QString::number(i).toStdU16String());
        MakeFile(u"C:\\old\\other.kva", 8);
        const auto dialog = Shown<CDlgAppend>();
        Append(dialog.get(), name, "C:\\old\\other.kva");

        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(Text(shown[0].text), refusal);
        QCOMPARE(Text(shown[1].text), QString("文件保险箱追加失败!"));
        QCOMPARE(shown[1].style, kMbIconError | kMbOk);
        QVERIFY(dialog->isVisible());
        QCOMPARE(Catalogue().Count(), size_t(boxes));
        SafeBox box;
        QVERIFY(Catalogue().Find(u"b1", box));
        QCOMPARE(Text(box.path), QString("C:\\boxes\\b1.kva"));
    }

    // Enter ends with OK (the caller reloads an unchanged list) and Escape, cancel and close as
    // cancelled; none of them imports.
    void keysAndButtonsEndWithoutImporting_data() {
        QTest::addColumn<int>("key");  // 0: the button
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << 2;
        QTest::newRow("cancel") << 0 << CDlgAppend::kIdCancelButton << 2;
        QTest::newRow("close") << 0 << CSkinDialog::kIdCloseButton << 2;
    }
    void keysAndButtonsEndWithoutImporting() {
        QFETCH(int, key);
        QFETCH(int, button);
        QFETCH(int, result);
        MakeFile(u"C:\\old\\box1.kva", 8);
        WhenModal([key, button](QWidget* modal) {
            TypeInto(modal, CDlgAppend::kIdName, "box1");
            TypeInto(modal, CDlgAppend::kIdPath, "C:\\old\\box1.kva");
            if (key)
                QTest::keyClick(FindControl(modal, CDlgAppend::kIdName), Qt::Key(key));
            else
                PressButton(modal, button);
        });
        QCOMPARE(RunAppendDialog(nullptr), result == 1);
        QCOMPARE(Catalogue().Count(), size_t(0));
        QVERIFY(Messages().Shown().empty());
    }
};

QTEST_MAIN(DlgAppendTest)
#include "DlgAppendTest.moc"
