#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include "skin/ToolkitChinese.h"

// The windows show Chinese texts: a font with Chinese glyphs must be installed, or every text
// renders as boxes.
class ChineseTextTest : public QObject {
    Q_OBJECT
private slots:
    void aChineseFontIsInstalled() {
        QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    }

    // Missing glyphs all render as the same box; real glyphs of two characters differ.
    void chineseCharactersRenderAsDistinctGlyphs() {
        auto render = [](const QString& text) {
            QImage image(40, 40, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(QApplication::font());
            painter.drawText(image.rect(), Qt::AlignCenter, text);
            return image;
        };
        const QImage bao = render(QString::fromUtf16(u"保"));
        const QImage xian = render(QString::fromUtf16(u"险"));
        QVERIFY(bao != render(QString()));
        QVERIFY(bao != xian);
    }

    // The toolkit's own file dialog speaks Chinese with the rest of the program.
    void theToolkitsFileDialogSpeaksChinese() {
        QVERIFY(InstallToolkitChinese());
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        QStringList texts;
        for (const auto* label : dialog.findChildren<QLabel*>()) texts << label->text();
        for (const auto* button : dialog.findChildren<QPushButton*>()) texts << button->text();
        const QString shown = texts.join(u'|');
        for (const char16_t* word : {u"查找范围", u"文件名", u"打开", u"取消"})
            QVERIFY2(shown.contains(QString::fromUtf16(word)), qPrintable(shown));
    }
};

QTEST_MAIN(ChineseTextTest)
#include "ChineseTextTest.moc"
