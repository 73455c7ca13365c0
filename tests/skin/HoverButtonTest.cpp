/*
 * Drives CHoverButton with real mouse moves and state changes and checks which skin image it
 * shows, named as the sheet plus a state suffix such as -normal, -focused, -pressed, -disabled or
 * -chosen.
 */
#include "skin/HoverButton.h"

#include <QLineEdit>
#include <QtTest>

#include "skin/SkinImages.h"

class HoverButtonTest : public QObject {
    Q_OBJECT
private slots:
    void mouseOverGivesTheFocusLookAndLeavingDropsIt() {
        QWidget window;
        window.resize(200, 100);
        auto* edit = new QLineEdit(&window);  // holds the keyboard focus throughout
        edit->setGeometry(100, 10, 80, 20);
        auto* button = new CHoverButton(&window);
        button->SetImages(CHoverButton::Images::FromSheet(skin::kButtonOk));
        button->setGeometry(10, 10, 75, 25);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        edit->setFocus();
        const QString ok = skin::kButtonOk;
        QCOMPARE(button->CurrentImage(), ok + "-normal");

        // Hover events arrive through the event loop, so QTRY waits for the focus look instead of
        // checking at once.
        QTest::mouseMove(button, QPoint(20, 10));
        QTRY_VERIFY(button->ShowsFocusLook());
        QCOMPARE(button->CurrentImage(), ok + "-focused");
        QVERIFY(edit->hasFocus());  // the look only: the edit keeps the keyboard

        // (150, 80) lies outside the button's 10..85 by 10..35 rectangle, so this move is a leave.
        QTest::mouseMove(&window, QPoint(150, 80));
        QTRY_VERIFY(!button->ShowsFocusLook());
        QCOMPARE(button->CurrentImage(), ok + "-normal");

        button->setDown(true);
        QCOMPARE(button->CurrentImage(), ok + "-pressed");
        // Released first, so the disabled image is checked with no pressed state in play.
        button->setDown(false);
        button->setEnabled(false);
        QCOMPARE(button->CurrentImage(), ok + "-disabled");
    }

    void pageButtonSwapsBetweenChosenAndNotChosen() {
        CHoverButton page;
        page.SetImages(CHoverButton::Images::FromSheet(skin::kPageGeneral));
        page.SetChosenImages(CHoverButton::Images::ChosenFromSheet(skin::kPageGeneral));
        const QString general = skin::kPageGeneral;
        QCOMPARE(page.CurrentImage(), general + "-normal");
        // SetChosen swaps between the two image sets, and switching back restores the normal
        // image.
        page.SetChosen(true);
        QCOMPARE(page.CurrentImage(), general + "-chosen");
        page.SetChosen(false);
        QCOMPARE(page.CurrentImage(), general + "-normal");
    }

    void handCursorOnlyWhenAsked() {
        CHoverButton logo;
        // The arrow is the default; the pointing hand appears only after SetHandCursor(true).
        QCOMPARE(logo.cursor().shape(), Qt::ArrowCursor);
        logo.SetHandCursor(true);
        QCOMPARE(logo.cursor().shape(), Qt::PointingHandCursor);
    }
};

QTEST_MAIN(HoverButtonTest)
#include "HoverButtonTest.moc"
