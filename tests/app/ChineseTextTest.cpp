#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QtTest>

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
};

QTEST_MAIN(ChineseTextTest)
#include "ChineseTextTest.moc"
