#include "app/TrayIcon.h"

#include <QtTest>

#include "AppTestSupport.h"
#include "WindowTest.h"
#include "dialogs/DlgOpen.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/WindowsPath.h"
#include "skin/HoverButton.h"
#include "skin/ImageMenu.h"
#include "skin/SkinImages.h"

namespace {

constexpr int kFirstBox = CDlgMain::kFirstBoxCommand;

// An entry of the menu as MenuEntries lists it.
QString Entry(int command, const char* text) {
    return QString("%1 %2").arg(command).arg(QString::fromUtf8(text));
}

// The menu as the host would show it: rebuilt by showing it, then read entry by entry.
QStringList MenuEntries(CDlgMain& window) {
    CImageMenu* menu = window.TrayIcon()->Menu();
    menu->popup(QPoint(10, 10));
    QStringList entries;
    for (QAction* entry : menu->actions()) {
        entries << (entry->isSeparator()
                        ? QStringLiteral("-")
                        : QString("%1 %2").arg(CImageMenu::CommandOf(entry)).arg(entry->text()));
    }
    menu->hide();
    return entries;
}

// An entry chosen in the tray's menu as the host shows it.
bool ChooseInTray(CDlgMain& window, int command) {
    CImageMenu* menu = window.TrayIcon()->Menu();
    menu->popup(QPoint(10, 10));
    return ChooseInMenu(menu, command);
}

QImage Picture(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

}  // namespace

class TrayIconTest : public CWindowTest {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KESTROVA_UPDATE_URL", "http://127.0.0.1:1"); }

    void init() {
        CWindowTest::init();
        SetInitFlag(1);
        CTrayIcon::SetAvailability([this] { return m_trayAvailable; });
        m_trayAvailable = true;
    }

    void cleanup() {
        CTrayIcon::SetAvailability({});
        CWindowTest::cleanup();
    }

    void theMenuOfAnEmptyCatalogue() {
        CDlgMain window(false);
        QCOMPARE(MenuEntries(window),
                 (QStringList{Entry(CDlgMain::kCommandShowMain, "显示主窗口"), "-", "-",
                              Entry(CDlgMain::kCommandExit, "退出程序")}));
        QAction* showEntry = window.TrayIcon()->Menu()->Entry(CDlgMain::kCommandShowMain);
        QCOMPARE(window.TrayIcon()->Menu()->defaultAction(), showEntry);
        QVERIFY(showEntry->font().bold());
        QVERIFY(window.TrayCommandMap().empty());
    }

    void theMenuListsEveryBoxWithItsStateAndImage() {
        SafeBox open = AddBox(u"家庭照片");
        open.driveLetter = u'H';
        QVERIFY(Catalogue().Update(open));
        FakeDevice(u'H');
        bool letterBusy = false;
        QVERIFY(Catalogue().OpenBox(u"家庭照片", u"secret", false, letterBusy));
        AddBox(u"工作资料");

        CDlgMain window(false);
        // Catalogue order: by name in UTF-16 code units.
        QCOMPARE(MenuEntries(window), (QStringList{Entry(CDlgMain::kCommandShowMain, "显示主窗口"),
                                                   "-", Entry(kFirstBox, "家庭照片 (盘符: H:\\)"),
                                                   Entry(kFirstBox + 1, "工作资料 (关闭)"), "-",
                                                   Entry(CDlgMain::kCommandExit, "退出程序")}));
        CImageMenu* menu = window.TrayIcon()->Menu();
        QCOMPARE(Picture(menu->Entry(kFirstBox)->icon()), Picture(SkinIcon(skin::kMenuBoxOpen)));
        QCOMPARE(Picture(menu->Entry(kFirstBox + 1)->icon()),
                 Picture(SkinIcon(skin::kMenuBoxClosed)));
        QVERIFY(menu->Entry(CDlgMain::kCommandShowMain)->icon().isNull());
        const std::map<int, std::u16string> expected{{kFirstBox, u"家庭照片"},
                                                     {kFirstBox + 1, u"工作资料"}};
        QVERIFY(window.TrayCommandMap() == expected);

        // Rebuilt each time: a removed box is gone from the menu and the map.
        QVERIFY(Catalogue().Remove(u"工作资料"));
        QCOMPARE(MenuEntries(window).size(), 5);
        QCOMPARE(window.TrayCommandMap().size(), size_t(1));
    }

    void aBoxCommandWithoutAnEntryDoesNothing() {
        AddBox(u"box");
        CDlgMain window(false);
        MenuEntries(window);
        window.OnCommand(kFirstBox + 1);
        window.OnCommand(CDlgMain::kBoxCommandLow);
        QVERIFY(Messages().Shown().empty());
        QVERIFY(!ActiveModal());
    }

    // A box's entry: an invalid box is refused, an open one has its drive shown without a
    // question, a closed one asks for its password.
    void aBoxEntryOpensTheBoxForTheUser() {
        const QString tools = qEnvironmentVariable("KESTROVA_TEST_ROOT") + "/tools";
        QVERIFY(QDir().mkpath(tools));
        QFile opener(tools + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened\"\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("KESTROVA_TOOL_PATH", tools.toUtf8());

        SafeBox open = AddBox(u"open");
        open.driveLetter = u'H';
        QVERIFY(Catalogue().Update(open));
        FakeDevice(u'H');
        bool letterBusy = false;
        QVERIFY(Catalogue().OpenBox(u"open", u"secret", false, letterBusy));
        // A record whose container was not found is kept as invalid.
        SafeBox gone = AddBox(u"gone");
        gone.valid = 0;
        QVERIFY(Catalogue().Update(gone));
        AddBox(u"shut");

        CDlgMain window(false);
        QCOMPARE(MenuEntries(window).size(), 7);  // gone, open, shut
        QVERIFY(ChooseInTray(window, kFirstBox));
        QCOMPARE(Messages().Texts(),
                 std::vector<std::u16string>{u"当前保险箱处于无效状态,无法打开!"});

        std::string root;
        QCOMPARE(WindowsToHost(u"H:\\", root), 0u);
        QVERIFY(QDir().mkpath(QString::fromStdString(root)));  // the fake device mounts nothing
        QVERIFY(ChooseInTray(window, kFirstBox + 1));
        QVERIFY(WaitUntil([&] { return QFile::exists(tools + "/opened"); }));
        QFile opened(tools + "/opened");
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(),
                 QDir::cleanPath(QString::fromStdString(root)));
        QCOMPARE(Messages().Shown().size(), size_t(1));

        bool asked = false;
        WhenModal([&](QWidget* dialog) {
            asked = FindControl(dialog, CDlgOpen::kIdPassword) !=
                    nullptr;  // the open dialog's password field
            CloseModal(dialog);
        });
        QVERIFY(ChooseInTray(window, kFirstBox + 2));
        QVERIFY(asked);
        qunsetenv("KESTROVA_TOOL_PATH");
    }

    // Min puts the icon in the notification area and hides the window; the host's activation
    // (double click on XEmbed trays, a click on StatusNotifierItem hosts) or "显示主窗口" bring
    // it back and take the icon away; the run goes on throughout.
    void minAndShowKeepTheProgramRunning_data() {
        QTest::addColumn<int>("showBy");
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick);
        QTest::newRow("host's activation") << int(QSystemTrayIcon::Trigger);
        QTest::newRow("显示主窗口") << 0;
    }
    void minAndShowKeepTheProgramRunning() {
        QFETCH(int, showBy);
        CDlgMain window(false);
        bool hiddenInTray = false;
        bool shownAgain = false;
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(window.Button(CDlgMain::kIdMin), Qt::LeftButton);
            QTest::qWait(20);
            hiddenInTray =
                window.IsRunning() && !window.isVisible() && window.TrayIcon()->IsAdded();
            if (showBy) {
                emit window.TrayIcon()->Icon()->activated(
                    QSystemTrayIcon::ActivationReason(showBy));
            } else {
                ChooseInTray(window, CDlgMain::kCommandShowMain);
            }
            shownAgain = window.isVisible() && !window.TrayIcon()->IsAdded();
            window.OnCommand(CDlgMain::kCommandExit);
        });
        window.Run();
        QVERIFY(hiddenInTray);
        QVERIFY(shownAgain);
        QVERIFY(!window.IsRunning());
    }

    // Started with "/silent": no window, only the icon; "显示主窗口", then Min again adds the icon
    // again; "退出程序" ends the run.
    void aSilentStartShowsOnlyTheIcon() {
        CKestrovaApp app(u"/opt/kestrova/kestrova /silent");
        bool onlyIcon = false;
        bool shown = false;
        bool backInTray = false;
        const int exitCode = RunApp(app, [&](CDlgMain& window) {
            onlyIcon = !window.isVisible() && window.TrayIcon()->IsAdded() && window.IsSilent();
            ChooseInTray(window, CDlgMain::kCommandShowMain);
            shown = window.isVisible() && !window.TrayIcon()->IsAdded() && !window.IsSilent();
            PressButton(&window, CDlgMain::kIdMin);
            backInTray = !window.isVisible() && window.TrayIcon()->IsAdded();
            ChooseInTray(window, CDlgMain::kCommandExit);
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(onlyIcon);
        QVERIFY(shown);
        QVERIFY(backInTray);
    }

    // Without a notification area a hidden window could never be reached again: a silent start
    // shows the window, and Min minimises it to the task bar.
    void withoutANotificationAreaTheWindowStaysReachable() {
        m_trayAvailable = false;
        CDlgMain window(true);
        bool shownAtStart = false;
        bool minimised = false;
        QTimer::singleShot(0, [&] {
            shownAtStart = window.isVisible() && !window.TrayIcon()->IsAdded();
            PressButton(&window, CDlgMain::kIdMin);
            QTest::qWait(20);
            minimised = window.isMinimized() && window.IsRunning() && !window.TrayIcon()->IsAdded();
            window.OnCommand(CDlgMain::kCommandExit);
        });
        window.Run();
        QVERIFY(shownAtStart);
        QVERIFY(minimised);
    }

    // A panel restart while the window hides in the notification area: the window waits on
    // the task bar until the area is back, then returns into it with its icon.
    void aLostNotificationAreaPutsTheWindowOnTheTaskBarUntilItReturns() {
        CDlgMain window(false);
        bool hidden = false, onTaskBar = false, backInArea = false;
        QTimer::singleShot(0, [&] {
            window.OnCommand(CDlgMain::kIdMin);
            hidden = !window.isVisible() && window.TrayIcon()->IsAdded();
            m_trayAvailable = false;
            onTaskBar =
                QTest::qWaitFor([&] { return window.isVisible(); }, 5000) && window.isMinimized();
            m_trayAvailable = true;
            backInArea = QTest::qWaitFor([&] { return !window.isVisible(); }, 5000) &&
                         window.TrayIcon()->IsAdded() && window.TrayIcon()->Icon()->isVisible();
            window.OnCommand(CDlgMain::kCommandExit);
        });
        window.Run();
        QVERIFY(hidden);
        QVERIFY(onTaskBar);
        QVERIFY(backInArea);
    }

    // Qt collapses adjacent separators; the empty catalogue's menu shows both.
    void bothSeparatorsShowInTheMenuOfAnEmptyCatalogue() {
        CDlgMain window(false);
        CImageMenu* menu = window.TrayIcon()->Menu();
        menu->popup(QPoint(10, 10));
        int shownSeparators = 0;
        for (QAction* entry : menu->actions()) {
            if (entry->isSeparator() && !menu->actionGeometry(entry).isEmpty()) ++shownSeparators;
        }
        menu->hide();
        QCOMPARE(shownSeparators, 2);
    }

    void theIconGoesWithTheWindow() {
        QPointer<QSystemTrayIcon> icon;
        {
            CDlgMain window(false);
            QVERIFY(window.TrayIcon()->AddIcon(&window, "tip", window.windowIcon()));
            icon = window.TrayIcon()->Icon();
            QVERIFY(icon->isVisible());
            QCOMPARE(icon->toolTip(), QStringLiteral("tip"));
        }
        QVERIFY(!icon);
        CTrayIcon tray;
        QVERIFY(!tray.AddIcon(nullptr, "tip", QIcon()));  // no owner: refused
        QVERIFY(!tray.IsAdded());
        tray.RemoveIcon();  // never added: nothing
    }

private:
    bool m_trayAvailable = true;
};

QTEST_MAIN(TrayIconTest)
#include "TrayIconTest.moc"
