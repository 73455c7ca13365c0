#include "WindowDriver.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

// A dialog of a few controls named by their ids, as the system's windows carry them.
class CSampleDialog : public QDialog {
public:
    explicit CSampleDialog(QWidget* owner = nullptr) : QDialog(owner) {
        name = Add<QLineEdit>(1010);
        name->setText(QStringLiteral("old"));
        description = Add<QTextEdit>(1036);
        description->setGeometry(0, 30, 200, 60);
        auto* ok = Add<QPushButton>(1);
        ok->move(0, 100);
        connect(ok, &QPushButton::clicked, this, [this] { done(1); });
        nested = Add<QPushButton>(1008);
        nested->move(100, 100);
        connect(nested, &QPushButton::clicked, this, [this] {
            CSampleDialog inner(this);
            inner.Add<QLabel>(1076);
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
            TypeInto(modal, 1010, QStringLiteral("保险箱 abc"));
            TypeInto(modal, 1036, QStringLiteral("第一行\n第二行"));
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
            WhenModal([outer](QWidget* inner) {
                // The inner window is the outer's child; each finds only its own controls.
                QVERIFY(FindControl(inner, 1076));
                QVERIFY(!FindControl(outer, 1076));
                QCOMPARE(FindControl(outer, 1)->window(), outer);
                PressButton(inner, 1);
            });
            PressButton(outer, 1008);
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
        bar->setObjectName(QStringLiteral("1039"));
        int left = 3;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, [&] {
            label->setText(QStringLiteral("OK = %1").arg(--left));
            bar->setValue(bar->value() + 25);
        });
        ticks.start(50);
        QVERIFY(WaitForText(&window, 1, QStringLiteral("OK = 1")));
        QVERIFY(WaitForProgress(&window, 1039, 75));
        QVERIFY(!WaitForText(&window, 1, QStringLiteral("never"), 100));
    }
};

QTEST_MAIN(WindowDriverTest)
#include "WindowDriverTest.moc"
