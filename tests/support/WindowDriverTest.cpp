/*
 * Checks the window driver against a small dialog built here. It covers typing non-Latin text and
 * line breaks over old text, answering a dialog opened inside another's exec(), and waiting for a
 * changing label and progress bar.
 */
#include "WindowDriver.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "platform/MessageBoxSeam.h"

namespace {

// A dialog of a few controls named by their ids, as the system's windows carry them.
class CSampleDialog : public QDialog {
public:
    static constexpr int kIdName = 1010;
    static constexpr int kIdDescription = 1036;
    static constexpr int kIdNested = 1008;
    static constexpr int kIdInnerLabel = 1076;
    static constexpr int kIdProgress = 1039;

    explicit CSampleDialog(QWidget* owner = nullptr) : QDialog(owner) {
        name = Add<QLineEdit>(kIdName);
        name->setText(QStringLiteral("old"));
        description = Add<QTextEdit>(kIdDescription);
        description->setGeometry(0, 30, 200, 60);
        auto* ok = Add<QPushButton>(kIdOk);
        ok->move(0, 100);
        // The tests press this button by id 1 and expect exec() to return 1, so they rely on kIdOk
        // having that value.
        connect(ok, &QPushButton::clicked, this, [this] { done(kIdOk); });
        nested = Add<QPushButton>(kIdNested);
        nested->move(100, 100);
        connect(nested, &QPushButton::clicked, this, [this] {
            // The inner dialog lives on the stack inside the click handler, so the outer click
            // does not return until the inner exec() ends. innerResult keeps its result for the
            // test.
            CSampleDialog inner(this);
            inner.Add<QLabel>(kIdInnerLabel);
            innerResult = inner.exec();
        });
        resize(300, 140);
    }

    template <class T>
    T* Add(int id) {
        auto* control = new T(this);
        control->setObjectName(QString::number(id));
        return control;
    }

    QLineEdit* name;
    QTextEdit* description;
    QPushButton* nested;
    int innerResult = 0;
};

}  // namespace

class WindowDriverTest : public QObject {
    Q_OBJECT
private slots:
    void typesChineseAndLineBreaksOverTheOldTextThenPressesByResult() {
        CSampleDialog dialog;
        WhenModal([](QWidget* modal) {
            // Characters go one by one as text events. This checks that non-Latin-1 text survives
            // and that the "old" text is replaced.
            TypeInto(modal, CSampleDialog::kIdName, QStringLiteral("保险箱 abc"));
            TypeInto(modal, CSampleDialog::kIdDescription, QStringLiteral("第一行\n第二行"));
            PressButton(modal, 1);
        });
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(dialog.name->text(), QStringLiteral("保险箱 abc"));
        QCOMPARE(dialog.description->toPlainText(), QStringLiteral("第一行\n第二行"));
    }

    // A window opened from inside another's event loop is found and answered, and the outer one
    // is driven on afterwards.
    void answersAModalOpenedFromAnotherModal() {
        CSampleDialog dialog;
        WhenModal([](QWidget* outer) {
            // The inner action is queued before the nested button is pressed, because that press
            // blocks in the inner exec() until the action answers it. Only then does
            // PressButton(outer, 1) run.
            WhenModal([outer](QWidget* inner) {
                // The inner window is the outer's child; each finds only its own controls.
                QVERIFY(FindControl(inner, CSampleDialog::kIdInnerLabel));
                QVERIFY(!FindControl(outer, CSampleDialog::kIdInnerLabel));
                QCOMPARE(FindControl(outer, 1)->window(), outer);
                PressButton(inner, 1);
            });
            PressButton(outer, CSampleDialog::kIdNested);
            PressButton(outer, 1);
        });
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(dialog.innerResult, 1);
    }

    void waitsForACountDownTextAndAWorkersProgress() {
        QWidget window;
        auto* label = new QLabel(QStringLiteral("OK = 3"), &window);
        label->setObjectName(QStringLiteral("1"));
        auto* bar = new QProgressBar(&window);
        bar->setObjectName(QString::number(CSampleDialog::kIdProgress));
        int left = 3;
        QTimer ticks;
        // Every 50 ms the label counts down and the bar grows by 25. The label reads "OK = 1"
        // after the second tick, well inside the wait bound.
        connect(&ticks, &QTimer::timeout, [&] {
            label->setText(QStringLiteral("OK = %1").arg(--left));
            bar->setValue(bar->value() + 25);
        });
        ticks.start(50);
        QVERIFY(WaitForText(&window, 1, QStringLiteral("OK = 1")));
        QVERIFY(WaitForProgress(&window, CSampleDialog::kIdProgress, 75));
        // A text never reached, with a 100 ms bound, checks that the wait gives false once its
        // bound passes rather than hanging.
        QVERIFY(!WaitForText(&window, 1, QStringLiteral("never"), 100));
    }
};

QTEST_MAIN(WindowDriverTest)
#include "WindowDriverTest.moc"
