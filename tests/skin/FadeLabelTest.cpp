/*
 * Checks CFadeLabel's colour arithmetic through its static FadedColour and ShadowColour, its
 * default colours, and its painting, by grabbing the widget into an image and searching it for
 * exact pixel colours. The painting tests start a fade by passing a duration to SetText and watch
 * IsFading, so they rely on the label's own timer and on the event loop that QTRY runs.
 */
#include "skin/FadeLabel.h"

#include <QImage>
#include <QtTest>

namespace {

// Scans every pixel and stops at the first exact RGB match; blended glyph edges don't count, so a
// hit needs at least one pixel drawn in exactly that colour.
bool HasPixel(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        }
    }
    return false;
}

}  // namespace

class FadeLabelTest : public QObject {
    Q_OBJECT
private slots:
    void fadedColourFollowsTheFadeFormula_data() {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("target");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QColor>("expected");
        const QColor grey(210, 210, 210);
        const QColor navy(0, 0, 60);
        QTest::newRow("start") << grey << navy << 0 << 100 << grey;
        // Each channel moves from the background by elapsed/duration of the way to the target: 210
        // - 50 * 210 / 100 = 105 and 210 - 50 * 150 / 100 = 135.
        QTest::newRow("half") << grey << navy << 50 << 100 << QColor(105, 105, 135);
        // 210 - 33 * 210 / 100 = 140.7 and 210 - 33 * 150 / 100 = 160.5: truncated.
        QTest::newRow("third, truncated") << grey << navy << 33 << 100 << QColor(140, 140, 160);
        // Rising channels are truncated too: 1 * 255 / 3 = 85, 1 * 100 / 3 = 33.3 and 1 * 7 / 3 =
        // 2.3 become 85, 33 and 2.
        QTest::newRow("rising, truncated")
            << QColor(0, 0, 0) << QColor(255, 100, 7) << 1 << 3 << QColor(85, 33, 2);
        QTest::newRow("at duration") << grey << navy << 100 << 100 << navy;
        // Elapsed time at or past the duration gives exactly the target, and so does a zero
        // duration at once.
        QTest::newRow("past duration") << grey << navy << 250 << 100 << navy;
        QTest::newRow("duration 0") << grey << navy << 0 << 0 << navy;
    }
    void fadedColourFollowsTheFadeFormula() {
        QFETCH(QColor, background);
        QFETCH(QColor, target);
        QFETCH(int, elapsed);
        QFETCH(int, duration);
        QFETCH(QColor, expected);
        QCOMPARE(CFadeLabel::FadedColour(background, target, elapsed, duration), expected);
    }

    void shadowIsTheBackgroundLess25NotBelowZero() {
        // Each channel loses 25 and stops at 0: 20 gives 0, 30 gives 5, 200 gives 175.
        QCOMPARE(CFadeLabel::ShadowColour(QColor(20, 30, 200)), QColor(0, 5, 175));
        QCOMPARE(CFadeLabel::ShadowColour(QColor(255, 255, 255)), QColor(230, 230, 230));
    }

    void newLabelHasTheDefaults() {
        CFadeLabel label;
        QCOMPARE(label.Background(), QColor(210, 210, 210));
        QCOMPARE(label.TextColour(), QColor(0, 0, 60));
        QCOMPARE(label.CaptionColour(), QColor(0, 0, 60));
        // Background() must keep the default grey even after SetColours and a SetText whose last
        // argument is true.
        label.SetColours(Qt::white, Qt::red, Qt::blue);
        label.SetText(QStringLiteral("x"), QString(), 0, true);
        QCOMPARE(label.Background(), QColor(210, 210, 210));
    }

    // Duration 0 draws text and shadow in their own colours at once; a fade starts at the
    // background, and its timer stops about a second later with the text in its own colour.
    void labelDrawsTheFadeAndStopsItsTimer() {
        const QColor white(255, 255, 255);
        const QColor text(60, 60, 60);
        CFadeLabel label;
        label.resize(300, 20);
        label.SetFrame(false);
        label.SetShadow(true);
        label.SetColours(white, text, text);
        label.SetAlignment(Qt::AlignLeft);

        label.SetText(QStringLiteral("保险箱 & 文件"), QString(), 0);
        QImage shown = label.grab().toImage();
        QVERIFY(HasPixel(shown, text));
        QVERIFY(HasPixel(shown, CFadeLabel::ShadowColour(white)));

        label.SetText(QStringLiteral("保险箱 & 文件"), QString(), 100);
        QVERIFY(label.IsFading());
        // With duration 100 the first frame is drawn from the background colour, so no pixel has
        // the text colour yet.
        QVERIFY(!HasPixel(label.grab().toImage(), text));
        QTRY_VERIFY_WITH_TIMEOUT(!label.IsFading(), 3000);
        QVERIFY(HasPixel(label.grab().toImage(), text));
    }

    // The caption sits in a 49-pixel box, the text from 50 on, each in its own sunken frame.
    void captionBoxAndFramesHaveTheirPlaces() {
        QWidget parent;
        parent.resize(200, 20);
        auto* label = new CFadeLabel(&parent);
        label->resize(200, 20);
        label->SetText(QStringLiteral("关闭"), QStringLiteral("状态:"), 0);
        const QImage image = parent.grab().toImage();
        const QColor shadow = label->palette().color(QPalette::Dark);
        const QColor highlight = label->palette().color(QPalette::Light);
        const QColor background(210, 210, 210);
        // Sunken frames are dark on the top and left edges and light on the right and bottom; x 48
        // is the caption box's right edge and x 50 the text frame's left edge.
        QCOMPARE(image.pixel(0, 0), shadow.rgb());
        QCOMPARE(image.pixel(48, 10), highlight.rgb());
        QCOMPARE(image.pixel(47, 10), background.rgb());
        QVERIFY(image.pixel(49, 10) != background.rgb());  // between the boxes: not painted
        QCOMPARE(image.pixel(50, 10), shadow.rgb());
        QCOMPARE(image.pixel(199, 10), highlight.rgb());
        QCOMPARE(image.pixel(100, 19), highlight.rgb());
    }
};

QTEST_MAIN(FadeLabelTest)
#include "FadeLabelTest.moc"
