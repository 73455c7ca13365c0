#include "skin/FileChoosers.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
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
