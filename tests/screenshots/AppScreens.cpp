// The application shell's windows.
#include <QTest>

#include <filesystem>
#include <string>

#include "FakeTessdrv.h"
#include "Screenshots.h"
#include "app/DlgAbout.h"
#include "app/DlgMain.h"
#include "app/TrayIcon.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/WindowsPath.h"
#include "skin/ImageMenu.h"

namespace {

QImage MainWindowOn(int page, int tab) {
    CDlgMain window(false);
    if (page) window.OnCommand(page);
    if (tab) window.OnCommand(tab);
    return Photograph(window);
}

const CScreenshot kMainWindow("main-window", [] { return MainWindowOn(0, 0); });
const CScreenshot kMainWindowNetBox("main-window-netbox",
                                    [] { return MainWindowOn(0, CDlgMain::kIdTabNetBox); });
const CScreenshot kMainWindowAbout("main-window-about",
                                   [] { return MainWindowOn(CDlgMain::kIdAbout, 0); });

const CScreenshot kAboutBox("about-box", [] {
    CDlgAbout about(nullptr);
    return Photograph(about);
});

// The tray menu with one open and one closed box.
const CScreenshot kTrayMenu("tray-menu", [] {
    std::string boxes;
    WindowsToHost(u"C:\\boxes", boxes);
    std::filesystem::create_directories(boxes);
    for (const char16_t* name : {u"家庭照片", u"工作资料"}) {
        SafeBox box;
        box.name = name;
        box.sizeMB = 8;
        box.path = std::u16string(u"C:\\boxes\\") + name + u".kva";
        box.password = u"secret";
        box.driveLetter = std::u16string(name) == u"家庭照片" ? u'E' : 0;
        g_catalogue.AddNew(box);
    }
    CFakeTessdrv device(u'E' - u'A');
    bool letterBusy = false;
    g_catalogue.OpenBox(u"家庭照片", u"secret", false, letterBusy);

    CDlgMain window(false);
    CImageMenu* menu = window.TrayIcon()->Menu();
    menu->popup(QPoint(0, 0));
    QTest::qWait(50);
    const QImage image = menu->grab().toImage();
    menu->hide();
    bool inUse = false;
    g_catalogue.CloseBox(u"家庭照片", true, inUse);
    for (const SafeBox& box : g_catalogue.Boxes()) g_catalogue.Remove(box.name);
    return image;
});

}  // namespace
