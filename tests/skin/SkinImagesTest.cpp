#include "skin/SkinImages.h"

#include <QImage>
#include <QtTest>

#include "skin/HoverButton.h"

namespace {

// True when the image drew something at all.
bool Drawn(const QString& name, QSize size) {
    const QImage image = SkinPixmap(name, size).toImage();
    if (image.isNull()) return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) return true;
        }
    }
    return false;
}

}  // namespace

// Windows name their images through the constants: a name without its file draws nothing and
// fails no build, so every name is checked here.
class SkinImagesTest : public QObject {
    Q_OBJECT
private slots:
    void everyNamedImageExistsAndDraws() {
        const char* files[] = {
            skin::kMainTitle,    skin::kMainBody,       skin::kPaneKestrova, skin::kPaneNetBox,
            skin::kPaneAbout,    skin::kDialogTitle,    skin::kOpenTitle,    skin::kNewBody,
            skin::kOpenBody,     skin::kAppendBody,     skin::kPropertyBody, skin::kSetPathBody,
            skin::kPasswordBody, skin::kBoxClosed,      skin::kBoxOpen,      skin::kMenuBoxClosed,
            skin::kMenuBoxOpen,  skin::kMenuProperties, skin::kProgramIcon,  skin::kAboutTitle};
        for (const char* file : files) {
            QVERIFY2(SkinImageExists(file), file);
            QVERIFY2(Drawn(file, QSize(40, 40)), file);
        }
    }

    void everyButtonHasAllItsStatesAtItsSize_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("chooser");
        auto row = [](const char* button, QSize size, bool chooser = false) {
            QTest::newRow(button) << QString(button) << size << chooser;
        };
        row(skin::kButtonOk, {75, 25});
        row(skin::kButtonCancel, {75, 25});
        row(skin::kButtonBrowse, {55, 21});
        row(skin::kButtonNew, {70, 20});
        row(skin::kButtonAppend, {70, 20});
        row(skin::kButtonClose, {22, 14});
        row(skin::kButtonMin, {19, 14});
        row(skin::kButtonLogo, {223, 65});
        row(skin::kPageGeneral, {72, 63}, true);
        row(skin::kPageAbout, {72, 63}, true);
        row(skin::kTabKestrova, {83, 31}, true);
        row(skin::kTabNetBox, {83, 31}, true);
        row(skin::kTabAbout, {165, 31}, true);
    }
    // A sheet element larger than its button (a stroke past the edge) would be drawn squeezed.
    void everyButtonHasAllItsStatesAtItsSize() {
        QFETCH(QString, button);
        QFETCH(QSize, size);
        QFETCH(bool, chooser);
        const CHoverButton::Images images = CHoverButton::Images::FromSheet(button);
        QStringList states = {images.normal, images.pressed, images.focused};
        if (chooser) states << CHoverButton::Images::ChosenFromSheet(button).normal;
        // The logo is never disabled; every other button may be.
        if (button != skin::kButtonLogo) states << images.disabled;
        for (const QString& state : states) {
            QVERIFY2(SkinImageExists(state), qPrintable(state));
            QCOMPARE(SkinPixmap(state).size(), size);
            QVERIFY2(Drawn(state, QSize()), qPrintable(state));
        }
        QVERIFY(!SkinImageExists(button + "-nonsense"));
    }
};

QTEST_MAIN(SkinImagesTest)
#include "SkinImagesTest.moc"
