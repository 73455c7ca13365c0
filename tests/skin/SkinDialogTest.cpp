#include "skin/SkinDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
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
        AddCloseButton(QRect(296, 2, 22, 14));
    }
    bool ignoreEscape = false;

protected:
    void OnEscape() override {
        if (!ignoreEscape) CSkinDialog::OnEscape();
    }
};

// Runs the dialog with `act` answering it from inside its modal loop.
int RunWith(CSkinDialog& dialog, std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
    return dialog.exec();
}

}  // namespace

class SkinDialogTest : public QObject {
    Q_OBJECT
private slots:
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
        QObject::connect(button, &QPushButton::clicked, &dialog, [&] { dialog.done(7); });
        const int result = RunWith(dialog, [button](QWidget*) {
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
            stillOpen = modal->isVisible();
            QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
        });
        QVERIFY(stillOpen);
        QCOMPARE(result, 2);
    }

    void fixedFramelessAndCentredOnItsOwner() {
        QWidget owner;
        owner.setGeometry(100, 120, 500, 400);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TestDialog dialog(&owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(320, 147));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(qAbs(dialog.geometry().center().x() - owner.frameGeometry().center().x()) <= 1);
        QVERIFY(qAbs(dialog.geometry().center().y() - owner.frameGeometry().center().y()) <= 1);
        QCOMPARE(dialog.CloseButton()->objectName(), QString::number(CSkinDialog::kIdCloseButton));
        QCOMPARE(dialog.CloseButton()->geometry(), QRect(296, 2, 22, 14));
    }

    void onlyTheTitleStripDragsTheWindow() {
        TestDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto drag = [&](QPoint from) {
            const QPoint start = dialog.pos();
            QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(&dialog, from + QPoint(30, 20));
            QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 20));
            return dialog.pos() - start;
        };
        QCOMPARE(drag(QPoint(100, 60)), QPoint(0, 0));
        QCOMPARE(drag(QPoint(100, 10)), QPoint(30, 20));
        QCOMPARE(drag(QPoint(100, 19)), QPoint(0, 0));
    }

    void paintsTheBlackFrame() {
        TestDialog dialog;
        const QImage image = dialog.grab().toImage();
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(319, 146), QColor(Qt::black));
        QCOMPARE(image.pixelColor(0, 80), QColor(Qt::black));
    }
};

QTEST_MAIN(SkinDialogTest)
#include "SkinDialogTest.moc"
