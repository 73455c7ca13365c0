#include "skin/FileChoosers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <string>

#include "WindowDriver.h"
#include "platform/WindowsPath.h"

namespace {

QString Host(const char16_t* windowsPath) {
    std::string host;
    (void)WindowsToHost(windowsPath, host);  // an unmapped path gives "", which no test expects
    return QString::fromStdString(host);
}

}  // namespace

class FileChoosersTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QDir().mkpath(Host(u"C:\\boxes\\old"));
        QFile file(Host(u"C:\\boxes\\old\\box1.kva"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // The toolkit's dialogs start in the host folder of a Windows path and hand back the choice
    // in Windows form.
    void toolkitDialogsSpeakWindowsPaths() {
        // A failed check cancels the dialog, so that the test ends instead of waiting in it.
        WhenModal([](QWidget* modal) {
            const auto cancel = qScopeGuard([modal] {
                if (modal->isVisible()) CloseModal(modal);
            });
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("选择保险箱存放目录"));
            QCOMPARE(QDir(dialog->directory()).canonicalPath(),
                     QDir(Host(u"C:\\boxes")).canonicalPath());
            ChooseInFileDialog(dialog, Host(u"C:\\boxes\\old"));
        });
        QCOMPARE(ChooseFolder(nullptr, QStringLiteral("选择保险箱存放目录"),
                              QStringLiteral("C:\\boxes")),
                 QStringLiteral("C:\\boxes\\old"));

        WhenModal([](QWidget* modal) {
            const auto cancel = qScopeGuard([modal] {
                if (modal->isVisible()) CloseModal(modal);
            });
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->nameFilters(),
                     QStringList{QStringLiteral("Morvane保险箱文件 (*.KVA *.kva)")});
            ChooseInFileDialog(dialog, Host(u"C:\\boxes\\old\\box1.kva"));
        });
        QCOMPARE(ChooseOpenFile(nullptr, QStringLiteral("选择要导入的文件保险箱文件"),
                                QStringLiteral("Morvane保险箱文件 (*.KVA *.kva)"),
                                QStringLiteral("C:\\boxes\\old")),
                 QStringLiteral("C:\\boxes\\old\\box1.kva"));

        WhenModal([](QWidget* modal) { CloseModal(modal); });
        QCOMPARE(ChooseFolder(nullptr, QStringLiteral("选择保险箱存放目录")), QString());
    }

    // A file filter shows by its name alone, and its patterns find files in any letter case
    // and nothing else. Every wait is bounded and a failed check cancels the dialog.
    void aFilterShowsByItsNameAndMatchesInAnyCase() {
        const QString folder = Host(u"C:\\cases");
        QVERIFY(QDir().mkpath(folder));
        for (const char* name : {"a.kva", "B.KVA", "工作.Kva", "a.kvb", "a.kva.txt", "kva"}) {
            QFile file(folder + "/" + QString::fromUtf8(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString shownFilter;
        QStringList shownFiles;
        WhenModal([&](QWidget* modal) {
            const auto cancel = qScopeGuard([modal] {
                if (modal->isVisible()) CloseModal(modal);
            });
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* types = modal->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* model = modal->findChild<QFileSystemModel*>();
            if (!dialog || !types || !model) return;
            shownFilter = types->currentText();
            // The model reads the folder on a thread of its own.
            const auto files = [dialog, model] {
                const QModelIndex shown = model->index(dialog->directory().absolutePath());
                QStringList names;
                for (int row = 0; row < model->rowCount(shown); ++row) {
                    const QModelIndex entry = model->index(row, 0, shown);
                    if (!model->isDir(entry)) names << entry.data().toString();
                }
                names.sort();
                return names;
            };
            WaitUntil([&] { return files().size() >= 3; }, 10000);
            QTest::qWait(200);  // a file the filter wrongly lets through comes in the same read
            shownFiles = files();
        });
        QCOMPARE(ChooseOpenFile(nullptr, QStringLiteral("选择要导入的文件保险箱文件"),
                                QStringLiteral("Morvane保险箱文件 (*.KVA)"),
                                QStringLiteral("C:\\cases")),
                 QString());
        QCOMPARE(shownFilter, QStringLiteral("Morvane保险箱文件"));
        QCOMPARE(shownFiles, QStringList({"B.KVA", "a.kva", "工作.Kva"}));
    }

    // Run as root, a chooser must be no file manager: whatever a person (or a program sending
    // input to the window) does in it, nothing is deleted, renamed or made. It offers the
    // computer's root and the person's home, and without a folder of its own to start in it
    // starts in that home, not in the folder the program was started in.
    void choosersAreReadOnlyToolkitDialogs() {
        const QString file = Host(u"C:\\boxes\\old\\box1.kva");
        const QString home = QDir::homePath();
        const QString previousFolder = QDir::currentPath();
        QDir::setCurrent(Host(u"C:\\boxes"));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previousFolder); });
        for (const bool folder : {true, false}) {
            WhenModal([&](QWidget* modal) {
                const auto cancel = qScopeGuard([modal] {
                    if (modal->isVisible()) CloseModal(modal);
                });
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
                QVERIFY(dialog->testOption(QFileDialog::ReadOnly));
                QCOMPARE(dialog->sidebarUrls(),
                         (QList<QUrl>{QUrl::fromLocalFile("/"), QUrl::fromLocalFile(home)}));
                QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(home).canonicalPath());
                auto* newFolder = dialog->findChild<QToolButton*>("newFolderButton");
                QVERIFY(newFolder && !newFolder->isEnabled());

                if (folder) return;
                // Delete and make a folder as the dialog's own keys and menu would, saying Yes
                // to every question on the way.
                const QString old = Host(u"C:\\boxes\\old");
                dialog->setDirectory(old);
                auto* model = dialog->findChild<QFileSystemModel*>();
                QTRY_COMPARE(model->rowCount(model->index(old)), 1);
                dialog->selectFile(file);
                QTimer yes;
                QObject::connect(&yes, &QTimer::timeout, [] {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        box->button(QMessageBox::Yes)->click();
                });
                yes.start(50);
                // Every way to delete ends in this step: the Delete key, the menu's entry.
                QMetaObject::invokeMethod(dialog, "_q_deleteCurrent");
                QTest::mouseClick(newFolder, Qt::LeftButton);
                for (const char* name : {"qt_new_folder_action", "qt_delete_action"}) {
                    auto* action = dialog->findChild<QAction*>(name);
                    QVERIFY(action);
                    action->trigger();
                }
                QTest::qWait(300);
                QCOMPARE(QDir(old).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                         QStringList{"box1.kva"});
            });
            const QString chosen =
                folder ? ChooseFolder(nullptr, QStringLiteral("选择保险箱存放目录"))
                       : ChooseOpenFile(nullptr, QStringLiteral("选择要导入的文件保险箱文件"),
                                        QStringLiteral("Morvane保险箱文件 (*.KVA *.kva)"));
            QCOMPARE(chosen, QString());
        }
    }

    void anAnswererStandsInForTheDialogs() {
        ChooserRequest asked;
        const ChooserAnswerer previous = SetChooserAnswerer([&](const ChooserRequest& request) {
            asked = request;
            return QStringLiteral("D:\\old\\box1.kva");
        });
        QCOMPARE(ChooseOpenFile(nullptr, QStringLiteral("title"), QStringLiteral("filter")),
                 QStringLiteral("D:\\old\\box1.kva"));
        QCOMPARE(int(asked.kind), int(ChooserRequest::Kind::OpenFile));
        QCOMPARE(asked.title, QStringLiteral("title"));
        QCOMPARE(asked.filter, QStringLiteral("filter"));
        SetChooserAnswerer(previous);
    }
};

QTEST_MAIN(FileChoosersTest)
#include "FileChoosersTest.moc"
