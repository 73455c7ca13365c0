/*
 * Exercises CSkinDialog through a small subclass shaped like the open dialog. The tests cover the
 * result code for each way of answering, that Enter reaches the window and not a push button, that
 * an overridden OnEscape can keep it open, its fixed frameless size and placement on the owner's
 * screen, title-strip dragging and the black frame. Modal runs go through RunWith, which queues
 * the answer on a zero-delay timer so that it runs inside exec()'s event loop. main writes a
 * two-screen configuration for the offscreen platform before QApplication is built, because the
 * platform is chosen at construction.
 */
#include "skin/SkinDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "skin/HoverButton.h"
#include "skin/SkinImages.h"

namespace {

// A window like the open dialog: 320 x 147, close button at its place.
class TestDialog : public CSkinDialog {
public:
    explicit TestDialog(QWidget* owner = nullptr)
        : CSkinDialog(owner, QSize(320, 147), skin::kOpenTitle, skin::kOpenBody) {
        // The button spans x 296 to 317, leaving 2 pixels to the right edge of the 320-pixel
        // window.
        AddCloseButton(QRect(296, 2, 22, 14));
    }
    // Read by OnEscape on every Escape, so a test sets it before the dialog runs.
    bool ignoreEscape = false;

protected:
    // When ignoreEscape is set, Escape does nothing; otherwise the base handling closes with
    // result 2.
    void OnEscape() override {
        if (!ignoreEscape) CSkinDialog::OnEscape();
    }
};

// Runs the dialog with `act` answering it from inside its modal loop.
int RunWith(CSkinDialog& dialog, std::function<void(QWidget*)> act) {
    // The lambda keeps its own copy of act until the timer fires. By then exec() has started its
    // loop, so activeModalWidget() returns this dialog.
    QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
    // exec() returns only when the action ends the dialog, so every action passed in must answer
    // it.
    return dialog.exec();
}

}  // namespace

class SkinDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The action numbers select the branches of the switch below: only Enter is expected to give
    // 1, and the other four ways out give 2.
    void resultsAreOneForOkAndTwoForEveryCancel_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("expected");
        QTest::newRow("Enter") << 0 << 1;
        QTest::newRow("Escape") << 1 << 2;
        QTest::newRow("close button") << 2 << 2;
        QTest::newRow("close request") << 3 << 2;
        QTest::newRow("QDialog::reject") << 4 << 2;
    }
    void resultsAreOneForOkAndTwoForEveryCancel() {
        QFETCH(int, action);
        QFETCH(int, expected);
        TestDialog dialog;
        const int result = RunWith(dialog, [action](QWidget* modal) {
            // The only modal widget at this point is the TestDialog being run, so the cast holds.
            auto* shown = static_cast<TestDialog*>(modal);
            switch (action) {
                case 0:
                    QTest::keyClick(shown, Qt::Key_Return);
                    break;
                case 1:
                    QTest::keyClick(shown, Qt::Key_Escape);
                    break;
                case 2:
                    QTest::mouseClick(shown->CloseButton(), Qt::LeftButton);
                    break;
                case 3:
                    shown->close();
                    break;
                case 4:
                    // Calls reject through the QDialog interface, the way generic Qt code reaches
                    // it.
                    static_cast<QDialog*>(shown)->reject();
                    break;
            }
        });
        QCOMPARE(result, expected);
    }

    // A push button never becomes the default: Enter goes to the window's own handler.
    void enterIsTheWindowsNotAPushButtons() {
        TestDialog dialog;
        auto* button = new QPushButton(QStringLiteral("x"), &dialog);
        // A click would end the run with 7, so a result of 1 shows that the button's clicked
        // signal never fired.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&] { dialog.done(7); });
        const int result = RunWith(dialog, [button](QWidget*) {
            // Focus goes to the button first, because a focused auto-default button in a QDialog
            // would normally take the Enter key.
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
        });
        QCOMPARE(result, 1);
    }

    void aWindowThatIgnoresEscapeStaysOpen() {
        TestDialog dialog;
        dialog.ignoreEscape = true;
        bool stillOpen = false;
        const int result = RunWith(dialog, [&](QWidget* modal) {
            QTest::keyClick(modal, Qt::Key_Escape);
            // Sampled right after Escape and before the close button ends the run with 2.
            stillOpen = modal->isVisible();
            QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
        });
        QVERIFY(stillOpen);
        QCOMPARE(result, 2);
    }

    // Centred on the screen its owner is on, not on the owner; without an owner on the primary
    // screen. The run has two screens side by side (main below).
    void fixedFramelessAndCentredOnItsOwnersScreen_data() {
        // -1 means the dialog has no owner.
        QTest::addColumn<int>("ownerScreen");  // -1: no owner
        QTest::newRow("no owner") << -1;
        QTest::newRow("owner on the first screen") << 0;
        QTest::newRow("owner on the second screen") << 1;
    }
    void fixedFramelessAndCentredOnItsOwnersScreen() {
        QFETCH(int, ownerScreen);
        const QList<QScreen*> screens = QGuiApplication::screens();
        // main configures exactly two screens; the rows index into this list.
        QCOMPARE(screens.size(), 2);
        QWidget owner;
        QScreen* expected = QGuiApplication::primaryScreen();
        if (ownerScreen >= 0) {
            // The owner's corner sits 10,20 from the screen's corner. On the 800x800 main screen,
            // for example, its centre falls near 260,220 rather than the screen's 399,399.
            expected = screens[ownerScreen];
            // Off the screen's centre, so that centring on the owner would show.
            owner.setGeometry(
                QRect(expected->geometry().topLeft() + QPoint(10, 20), QSize(500, 400)));
            owner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&owner));
            // Confirms that the owner really landed on the screen the row names.
            QCOMPARE(owner.screen(), expected);
        }
        TestDialog dialog(ownerScreen >= 0 ? &owner : nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(320, 147));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        const QPoint centre = expected->availableGeometry().center();
        // Allows 2 pixels for rounding when the free area's size is odd.
        QVERIFY2((dialog.geometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(QString("%1,%2")
                                .arg(dialog.geometry().center().x())
                                .arg(dialog.geometry().center().y())));
        // The close button is found by its id written as decimal text in objectName.
        QCOMPARE(dialog.CloseButton()->objectName(), QString::number(CSkinDialog::kIdCloseButton));
        QCOMPARE(dialog.CloseButton()->geometry(), QRect(296, 2, 22, 14));
    }

    void onlyTheTitleStripDragsTheWindow() {
        TestDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Presses, moves by 30,20 and releases at a point in window coordinates, then returns how
        // far the window moved.
        auto drag = [&](QPoint from) {
            const QPoint start = dialog.pos();
            QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(&dialog, from + QPoint(30, 20));
            QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 20));
            return dialog.pos() - start;
        };
        // A press at row 60 is in the body, and row 19 lies just outside the strip, so neither
        // moves the window; row 10 is inside and moves it the full 30,20.
        QCOMPARE(drag(QPoint(100, 60)), QPoint(0, 0));
        QCOMPARE(drag(QPoint(100, 10)), QPoint(30, 20));
        QCOMPARE(drag(QPoint(100, 19)), QPoint(0, 0));
    }

    void paintsTheBlackFrame() {
        TestDialog dialog;
        // grab() renders the dialog without showing it.
        const QImage image = dialog.grab().toImage();
        // Checks the top-left and bottom-right corners and the middle of the left edge.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(319, 146), QColor(Qt::black));
        QCOMPARE(image.pixelColor(0, 80), QColor(Qt::black));
    }
};

int main(int argc, char** argv) {
    // Two screens side by side, so that the screen a dialog lands on is a choice.
    QTemporaryFile config;
    // Without the file the platform cannot be configured, so the run stops with 1.
    if (!config.open()) return 1;
    // The side screen starts at x 800, directly right of the 800-pixel-wide main screen.
    config.write(R"({"screens": [
        {"name": "main", "x": 0, "y": 0, "width": 800, "height": 800, "logicalDpi": 96},
        {"name": "side", "x": 800, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})");
    // Flushed so that the platform plugin, reading the file by name, finds the whole text.
    config.flush();
    // Must be set before QApplication is constructed, since that is when the platform plugin is
    // loaded.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication application(argc, argv);
    SkinDialogTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "SkinDialogTest.moc"
