/*
 * Each test builds against the window's entry points inside the CWindowTest fixture: the box
 * catalogue in the test's home folder, fake devices keyed by drive letter, and the record of shown
 * messages. The tests show that the catalogue starts empty in every test, even after an earlier
 * one added a box.
 */
#include <QtTest>

#include "WindowTest.h"
#include "app/DlgMain.h"
#include "app/OpenLoop.h"
#include "app/PaneKestrova.h"
#include "dialogs/BoxDialogs.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/WindowsPath.h"

// The entry points the window issues build against, run through the base fixture.
class EntryPointsTest : public CWindowTest {
    Q_OBJECT
private slots:
    // The rows run in order: the first adds a box, the second finds the count back at 0, so
    // nothing carries over between tests.
    void theCatalogueLivesInTheTestsHomeAndStartsEmpty_data() {
        QTest::addColumn<bool>("first");
        QTest::newRow("a box added") << true;
        QTest::newRow("gone in the next test") << false;
    }
    void theCatalogueLivesInTheTestsHomeAndStartsEmpty() {
        QFETCH(bool, first);
        std::string host;
        // WindowsToHost returns 0 when the catalogue path converts to a host path.
        QCOMPARE(WindowsToHost(Catalogue().CatalogueFilePath(), host), 0u);
        QVERIFY(QString::fromStdString(host).startsWith(qEnvironmentVariable("HOME") + "/"));
        QCOMPARE(Catalogue().Count(), size_t(0));
        if (first) {
            AddBox(u"box");
            QCOMPARE(Catalogue().Count(), size_t(1));
        }
    }

    void aBoxOpensOnTheFakeDevice() {
        SafeBox box = AddBox(u"box", 8, u"right");
        box.driveLetter = u'H';
        QVERIFY(Catalogue().Update(box));
        // The first call prepares the device for H; the second call below checks that opening
        // attached it.
        FakeDevice(u'H');
        bool letterBusy = true;
        QVERIFY(Catalogue().OpenBox(u"box", u"right", false, letterBusy));
        QVERIFY(FakeDevice(u'H').Attached());
    }

    void theOpenLoopIgnoresABoxTheCatalogueLacks() {
        RunOpenLoop(nullptr, u"no such box");
        // An unknown name shows no message at all.
        QVERIFY(Messages().Shown().empty());
    }

    void theMainWindowHoldsThePaneInItsContentArea() {
        CDlgMain window(false);
        // The window is never shown; its size and the pane's geometry are already set when it is
        // constructed.
        QCOMPARE(window.size(), QSize(680, 488));
        QCOMPARE(window.PaneKestrova()->geometry(), QRect(8, 115, 664, 346));
    }
};

QTEST_MAIN(EntryPointsTest)
#include "EntryPointsTest.moc"
