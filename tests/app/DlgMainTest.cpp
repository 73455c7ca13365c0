/*
 * Drives the main window with clicks, drags, keys and its popup menu, and checks its geometry,
 * which page, tab and pane it shows, the fades of its labels, the target its logo opens, the about
 * box, and that only the close sequence ends its run. LookOf condenses the window's page state
 * into one Look, so the data-driven test can replay a click sequence on a fresh window and compare
 * every field against two expected flags and a pane name.
 */
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QtTest>

#include "AppTestSupport.h"
#include "WindowTest.h"
#include "app/DlgAbout.h"
#include "app/PaneAbout.h"
#include "app/PaneKestrova.h"
#include "app/PaneNetBox.h"
#include "skin/FadeLabel.h"
#include "skin/HoverButton.h"
#include "skin/ImageMenu.h"

namespace {

// What a page or tab click leaves: the state pair, the visible pane, the tabs shown and chosen.
struct Look {
    // generalPage and listTab are the window's own flags; the other fields are read from the
    // visibility and chosen state of the widgets.
    bool generalPage;
    bool listTab;
    QString pane;  // "kestrova", "netbox" or "about"
    bool generalTabsShown;
    bool generalChosen;
    bool kestrovaChosen;
};

Look LookOf(CDlgMain& window) {
    QString pane;
    int visiblePanes = 0;
    // The comma operator makes the assignment and the count happen together, and only for a pane
    // that is visible.
    if (window.PaneKestrova()->isVisibleTo(&window)) pane = "kestrova", ++visiblePanes;
    if (window.PaneNetBox()->isVisibleTo(&window)) pane = "netbox", ++visiblePanes;
    if (window.PaneAbout()->isVisibleTo(&window)) pane = "about", ++visiblePanes;
    // A count other than one becomes the pane text; for example, two visible panes give "2 panes",
    // so the comparison fails and shows the count.
    if (visiblePanes != 1) pane = QString("%1 panes").arg(visiblePanes);
    const bool generalTabs = window.Button(CDlgMain::kIdTabKestrova)->isVisibleTo(&window) &&
                             window.Button(CDlgMain::kIdTabNetBox)->isVisibleTo(&window);
    const bool aboutTab = window.Button(CDlgMain::kIdTabQelAbout)->isVisibleTo(&window);
    return {window.GeneralPage(),
            window.ListTab(),
            pane,
            generalTabs && !aboutTab,
            window.Button(CDlgMain::kIdGeneral)->IsChosen() &&
                !window.Button(CDlgMain::kIdAbout)->IsChosen(),
            window.Button(CDlgMain::kIdTabKestrova)->IsChosen() &&
                !window.Button(CDlgMain::kIdTabNetBox)->IsChosen()};
}

}  // namespace

class DlgMainTest : public CWindowTest {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KESTROVA_UPDATE_URL", "http://127.0.0.1:1"); }

    void theWindowAndItsButtonsSitWhereTheyBelong() {
        CDlgMain window(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(680, 488));
        QCOMPARE(window.windowTitle(), QStringLiteral("Morvane保险箱 V1.2"));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        // The mask keeps only the window type, so the frameless hint set above does not disturb
        // this comparison.
        QCOMPARE(window.windowFlags() & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!window.windowIcon().isNull());
        // The two general tabs span 12 to 178 side by side (12 + 83 = 95, 95 + 83 = 178), and the
        // single about tab covers 12 to 177 of the same strip.
        const std::pair<int, QRect> buttons[] = {
            {CDlgMain::kIdMin, {636, 1, 19, 14}},
            {CDlgMain::kIdClose, {656, 1, 22, 14}},
            {CDlgMain::kIdLogo, {449, 30, 223, 65}},
            {CDlgMain::kIdGeneral, {26, 23, 72, 63}},
            {CDlgMain::kIdAbout, {109, 23, 72, 63}},
            {CDlgMain::kIdTabKestrova, {12, 86, 83, 31}},
            {CDlgMain::kIdTabNetBox, {95, 86, 83, 31}},
            {CDlgMain::kIdTabQelAbout, {12, 86, 165, 31}},
        };
        for (const auto& [id, rect] : buttons) {
            auto* button = FindControl<CHoverButton>(&window, id);
            // The id is the failure message, so it names the button that is missing.
            QVERIFY2(button, qPrintable(QString::number(id)));
            QCOMPARE(button->geometry(), rect);
        }
        for (QWidget* pane : {static_cast<QWidget*>(window.PaneKestrova()),
                              static_cast<QWidget*>(window.PaneNetBox()),
                              static_cast<QWidget*>(window.PaneAbout())}) {
            // All three panes share one rectangle; only their visibility changes between pages.
            QCOMPARE(pane->geometry(), QRect(8, 115, 664, 346));
        }
        QCOMPARE(LookOf(window).pane, QStringLiteral("kestrova"));
        QVERIFY(!FindControl(&window, CDlgMain::kIdTabQelAbout)->isVisible());
        QVERIFY(FindControl<CHoverButton>(&window, CDlgMain::kIdLogo)->cursor().shape() ==
                Qt::PointingHandCursor);
    }

    // Clicks in order, then what the window shows.
    void pageAndTabTransitions_data() {
        // Only three expectations are given per row; the test derives the other Look fields from
        // generalPage and listTab.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<bool>("generalPage");
        QTest::addColumn<bool>("listTab");
        QTest::addColumn<QString>("pane");
        QTest::newRow("start") << QList<int>{} << true << true << "kestrova";
        // Clicking the page or tab that is already chosen must leave every field as it was.
        QTest::newRow("General again changes nothing")
            << QList<int>{CDlgMain::kIdGeneral} << true << true << "kestrova";
        QTest::newRow("the chosen tab again changes nothing")
            << QList<int>{CDlgMain::kIdTabKestrova} << true << true << "kestrova";
        QTest::newRow("picture tab")
            << QList<int>{CDlgMain::kIdTabNetBox} << true << false << "netbox";
        QTest::newRow("picture tab twice")
            << QList<int>{CDlgMain::kIdTabNetBox, CDlgMain::kIdTabNetBox} << true << false
            << "netbox";
        QTest::newRow("back to the list tab")
            << QList<int>{CDlgMain::kIdTabNetBox, CDlgMain::kIdTabKestrova} << true << true
            << "kestrova";
        QTest::newRow("About") << QList<int>{CDlgMain::kIdAbout} << false << true << "about";
        QTest::newRow("About twice")
            << QList<int>{CDlgMain::kIdAbout, CDlgMain::kIdAbout} << false << true << "about";
        // On the About page the single about tab replaces the two general tabs, and clicking it
        // changes nothing.
        QTest::newRow("Qel About does nothing")
            << QList<int>{CDlgMain::kIdAbout, CDlgMain::kIdTabQelAbout} << false << true << "about";
        // General returns to whichever tab was chosen before About, so listTab survives the About
        // page.
        QTest::newRow("About, General restores the list tab")
            << QList<int>{CDlgMain::kIdAbout, CDlgMain::kIdGeneral} << true << true << "kestrova";
        QTest::newRow("About, General restores the picture tab")
            << QList<int>{CDlgMain::kIdTabNetBox, CDlgMain::kIdAbout, CDlgMain::kIdGeneral} << true
            << false << "netbox";
    }
    void pageAndTabTransitions() {
        QFETCH(QList<int>, clicks);
        QFETCH(bool, generalPage);
        QFETCH(bool, listTab);
        QFETCH(QString, pane);

        // A fresh window for each row keeps the clicks of one row from carrying into the next.
        CDlgMain window(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int id : clicks) {
            QWidget* button = FindControl(&window, id);
            // Each click target must be visible, so a sequence can only click the tabs the current
            // page shows.
            QVERIFY(button && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const Look look = LookOf(window);
        QCOMPARE(look.generalPage, generalPage);
        QCOMPARE(look.listTab, listTab);
        QCOMPARE(look.pane, pane);
        // Tabs shown and General chosen follow the page; the first tab chosen follows listTab.
        QCOMPARE(look.generalTabsShown, generalPage);
        QCOMPARE(look.generalChosen, generalPage);
        QCOMPARE(look.kestrovaChosen, listTab);
    }

    // Leaving the safe-box pane and coming back replays its labels' fade, as showing the window
    // does: the captions and settings labels at once, the details over 100 units. No clicks
    // hide and show the window itself.
    void comingBackToTheListPaneReplaysItsFades_data() {
        QTest::addColumn<QList<int>>("away");
        QTest::addColumn<QList<int>>("back");
        // Empty lists stand for hiding and showing the window in place of clicks.
        QTest::newRow("window shown again") << QList<int>{} << QList<int>{};
        QTest::newRow("picture tab and back")
            << QList<int>{CDlgMain::kIdTabNetBox} << QList<int>{CDlgMain::kIdTabKestrova};
        QTest::newRow("About and General")
            << QList<int>{CDlgMain::kIdAbout} << QList<int>{CDlgMain::kIdGeneral};
    }
    void comingBackToTheListPaneReplaysItsFades() {
        QFETCH(QList<int>, away);
        QFETCH(QList<int>, back);
        const int captions[] = {CPaneKestrova::kIdNameCaption, CPaneKestrova::kIdStateCaption,
                                CPaneKestrova::kIdDescriptionCaption,
                                CPaneKestrova::kIdStartModeLabel, CPaneKestrova::kIdUpgradeLabel};
        const int values[] = {CPaneKestrova::kIdNameValue, CPaneKestrova::kIdStateValue,
                              CPaneKestrova::kIdDescriptionValue};

        CDlgMain window(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto fading = [&](int id) { return FindControl<CFadeLabel>(&window, id)->IsFading(); };
        auto anyFading = [&] {
            for (int id : captions)
                if (fading(id)) return true;
            for (int id : values)
                if (fading(id)) return true;
            return false;
        };
        // The fades started by the first show are waited out first, so any fade seen later was
        // started by coming back.
        QVERIFY(WaitUntil([&] { return !anyFading(); }));
        auto click = [&](const QList<int>& ids) {
            for (int id : ids) QTest::mouseClick(FindControl(&window, id), Qt::LeftButton);
        };
        click(away);
        if (away.isEmpty()) window.hide();
        // Leaving the pane, or hiding the window, must not start a fade.
        QVERIFY(!anyFading());
        click(back);
        if (back.isEmpty()) window.show();

        for (int id : captions) {
            QVERIFY2(fading(id), qPrintable(QString::number(id)));
            QCOMPARE(FindControl<CFadeLabel>(&window, id)->Duration(), 0);
        }
        for (int id : values) {
            QVERIFY2(fading(id), qPrintable(QString::number(id)));
            QCOMPARE(FindControl<CFadeLabel>(&window, id)->Duration(), 100);
        }
        QCOMPARE(FindControl<CFadeLabel>(&window, CPaneKestrova::kIdNameCaption)->Text(),
                 QStringLiteral("保险箱名:"));
    }

    void onlyTheTitleStripDragsTheWindow() {
        CDlgMain window(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Each drag presses, moves by (30, 20) and releases, and returns how far the window moved.
        auto drag = [&](QPoint from) {
            const QPoint start = window.pos();
            QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(&window, from + QPoint(30, 20));
            QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 20));
            return window.pos() - start;
        };
        // A press at y 10 drags the window by the full offset; presses at y 19 and y 60 leave it
        // in place, so only the strip above them drags.
        QCOMPARE(drag(QPoint(300, 60)), QPoint(0, 0));
        QCOMPARE(drag(QPoint(300, 10)), QPoint(30, 20));
        QCOMPARE(drag(QPoint(300, 19)), QPoint(0, 0));
    }

    void theLogoOpensTheMakersSite() {
        CDlgMain window(false);
        QStringList opened;
        // The hook records each target in place of opening it.
        window.SetShellOpen([&](std::u16string_view target) {
            opened << QString::fromUtf16(target.data(), target.size());
            return uint32_t(33);
        });
        window.show();
        QTest::mouseClick(FindControl(&window, CDlgMain::kIdLogo), Qt::LeftButton);
        // Exactly one target is opened for one click.
        QCOMPARE(opened, QStringList{"http://www.morvane.com"});
    }

    void aRightClickInTheTitleStripOffersTheAboutBox() {
        CDlgMain window(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString aboutTitle;
        QString aboutStrip;
        QString entryText;
        // The single shot fires while the right click's popup menu runs its own loop; it finds the
        // entry by command id, arms WhenModal before choosing it, then chooses it with Return.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<CImageMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            QAction* about = menu->Entry(CDlgMain::kCommandAbout);
            // Closing the menu without the entry lets the click return, so the checks below fail
            // instead of hanging.
            if (!about) {
                menu->close();
                return;
            }
            entryText = about->text();
            WhenModal([&](QWidget* modal) {
                aboutTitle = modal->windowTitle();
                // The frameless box shows its caption in its title strip's image.
                if (auto* box = qobject_cast<CDlgAbout*>(modal)) {
                    QFile strip(":/skin/" + box->TitleImage());
                    if (strip.open(QIODevice::ReadOnly))
                        aboutStrip = QString::fromUtf8(strip.readAll());
                }
                // Pressing OK ends the about box, so the menu's loop and then the right click
                // return.
                PressButton(modal, CDlgAbout::kIdOkButton);
            });
            menu->setActiveAction(about);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // y 8 lies in the title strip, above the y 10 that the drag test shows dragging.
        QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier, QPoint(300, 8));
        QCOMPARE(entryText, QStringLiteral("关于 Kestrova(&A)..."));
        QCOMPARE(aboutTitle, QStringLiteral("关于Morvane文件保险箱"));
        QVERIFY2(aboutStrip.contains(QStringLiteral(">关于Morvane文件保险箱<")),
                 qPrintable(aboutStrip));
    }

    // Escape and Enter do nothing; the window manager's close runs the close sequence, which
    // ends the run; hiding does not.
    void onlyTheCloseSequenceEndsTheRun() {
        CDlgMain window(false);
        bool afterKeys = false;
        bool afterHide = false;
        // A zero-delay shot runs once Run has started its loop; Run blocks until the close
        // sequence ends it.
        QTimer::singleShot(0, [&] {
            QTest::keyClick(&window, Qt::Key_Escape);
            QTest::keyClick(&window, Qt::Key_Return);
            afterKeys = window.IsRunning() && window.isVisible();
            window.hide();
            // Waiting 20 ms lets any end of the run caused by hiding take effect before IsRunning
            // is read.
            QTest::qWait(20);
            afterHide = window.IsRunning();
            window.show();
            window.close();
        });
        window.Run();
        QVERIFY(afterKeys);
        QVERIFY(afterHide);
        QVERIFY(!window.isVisible());
        // The close sequence has stored 0 as the device number in the product key.
        QCOMPARE(DeviceNumberValue(), 0u);
    }
};

QTEST_MAIN(DlgMainTest)
#include "DlgMainTest.moc"
