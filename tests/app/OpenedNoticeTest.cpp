// The notice after a box was opened, with the real boxes and a real main window: it blocks no
// window while it counts down, opens the drive once it was answered, and ends with the window,
// closing at once and opening nothing.
#include "app/OpenedNotice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "OpenerRecorder.h"
#include "WindowTest.h"
#include "app/DlgMain.h"
#include "app/PaneNetBox.h"
#include "platform/Prefix.h"
#include "skin/HoverButton.h"
#include "skin/XMessageBox.h"
#include "skin/XMessageBoxHandler.h"

namespace {

// The real boxes instead of the suite's recorder, for its lifetime.
class CRealBoxes {
public:
    CRealBoxes() : m_previous(SetMessageBoxHandler(&m_handler)) {}
    ~CRealBoxes() { SetMessageBoxHandler(m_previous); }

private:
    CXMessageBoxHandler m_handler;
    IMessageBoxHandler* m_previous;
};

CXMessageBox* ShownNotice() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CXMessageBox*>(widget);
        if (box && box->isVisible()) return box;
    }
    return nullptr;
}

QPointer<CXMessageBox> WaitForNotice() {
    QPointer<CXMessageBox> box;
    WaitUntil([&box] { return (box = ShownNotice()) != nullptr; });
    return box;
}

// A click as the window system delivers it: a window that a modal box blocks never gets it.
void ClickThroughWindowSystem(QWidget* control) {
    QWidget* window = control->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      control->mapTo(window, control->rect().center()));
}

}  // namespace

class OpenedNoticeTest : public CWindowTest {
    Q_OBJECT
private slots:
    void init() {
        CWindowTest::init();
        const std::filesystem::path drive =
            std::filesystem::path(qEnvironmentVariable("KESTROVA_TEST_ROOT").toStdString()) /
            "drive";
        std::filesystem::create_directories(drive);
        QCOMPARE(DefineDrive(u'H', drive), 0u);
    }

    void theMainWindowStaysUsableWhileTheNoticeCountsDown() {
        COpenerRecorder opener;
        CRealBoxes realBoxes;
        CDlgMain window(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QElapsedTimer clock;
        clock.start();
        ShowOpenedNotice(&window, u'H');
        const QPointer<CXMessageBox> box = WaitForNotice();
        QVERIFY(box);
        QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(ControlText(FindControl(box, CXMessageBox::kIdText)),
                 QStringLiteral("文件保险箱打开成功!"));
        QCOMPARE(box->windowTitle(), QString::fromUtf16(kProductTitle));
        QVERIFY(box->parentWidget() == nullptr);
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        QVERIFY(WaitForText(box, kIdOk, QStringLiteral("OK = 2")));
        ClickThroughWindowSystem(window.Button(CDlgMain::kIdTabNetBox));
        QVERIFY(window.PaneNetBox()->isVisibleTo(&window));
        QVERIFY(box && box->isVisible());
        QVERIFY(opener.Opened().isEmpty());

        // The count-down ends it about four seconds after it appeared; then the drive opens.
        QVERIFY(WaitUntil([&box] { return !box || !box->isVisible(); }));
        QVERIFY(opener.WaitForOpened(1));
        QCOMPARE(opener.Opened().size(), 1);
    }

    // How the box ends, and whether the drive then opens: an answer opens it, a box that went
    // away unanswered does not.
    void anAnsweredNoticeOpensTheDrive_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("opens");
        QTest::newRow("OK pressed") << "ok" << true;
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("box gone unanswered") << "gone" << false;
    }
    void anAnsweredNoticeOpensTheDrive() {
        QFETCH(QString, ending);
        QFETCH(bool, opens);
        COpenerRecorder opener;
        CRealBoxes realBoxes;
        CDlgMain window(false);
        window.show();
        ShowOpenedNotice(&window, u'H');
        QPointer<CXMessageBox> box = WaitForNotice();
        QVERIFY(box);
        if (ending == "ok") {
            PressButton(box, kIdOk);
        } else if (ending == "escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            delete box;
        }
        QVERIFY(WaitUntil([&box] { return !box || !box->isVisible(); }, 1000));
        if (opens) QVERIFY(opener.WaitForOpened(1));
        QTest::qWait(300);
        QCOMPARE(opener.Opened().size(), opens ? 1 : 0);
    }

    // The window goes (the program quits) while the notice waits its second, while its box waits
    // for the GUI thread to show it, or while the box counts down: the window goes at once, the
    // box closes, and nothing else is shown or opened.
    void aNoticeEndsWithItsWindow_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("waiting its second") << "second";
        QTest::newRow("its box waiting for the GUI thread") << "queued";
        QTest::newRow("its box counting down") << "shown";
    }
    void aNoticeEndsWithItsWindow() {
        QFETCH(QString, when);
        COpenerRecorder opener;
        CRealBoxes realBoxes;
        QPointer<CXMessageBox> box;
        auto window = std::make_unique<CDlgMain>(false);
        window->show();
        ShowOpenedNotice(window.get(), u'H');
        if (when == "queued") QThread::msleep(1300);  // the GUI thread busy: nothing runs
        if (when == "shown") {
            box = WaitForNotice();
            QVERIFY(box);
        }
        QElapsedTimer clock;
        clock.start();
        window.reset();
        QVERIFY(clock.elapsed() < 500);
        if (when == "shown") QVERIFY(!box || !box->isVisible());
        QTest::qWait(1500);
        QVERIFY(ShownNotice() == nullptr);
        QVERIFY(opener.Opened().isEmpty());
    }

    // A drive the file manager cannot be asked to show is the user's to know; one it shows
    // says nothing.
    void aDriveThatCannotBeShownTellsTheUser() {
        COpenerRecorder opener;
        ShowDriveInFileManager(u'H');
        QVERIFY(opener.WaitForOpened(1));
        QVERIFY(Messages().Shown().empty());

        ShowDriveInFileManager(u'K');  // bound to nothing
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t{1});
        QVERIFY(shown[0].text == u"无法打开保险箱所在的驱动器!");
        QVERIFY(shown[0].caption == kProductTitle);
        QCOMPARE(shown[0].style, kMbIconError);
        QCOMPARE(opener.Opened().size(), 1);
    }
};

QTEST_MAIN(OpenedNoticeTest)
#include "OpenedNoticeTest.moc"
