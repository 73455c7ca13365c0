// The application shell's windows.
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeTessdrv.h"
#include "Screenshots.h"
#include "WindowDriver.h"
#include "app/DlgAbout.h"
#include "app/DlgMain.h"
#include "app/PaneKestrova.h"
#include "app/TrayIcon.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxSeam.h"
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

// Start-up's prompt on the first run, before the default path dialog.
const CScreenshot kFirstRun("first-run", [] {
    return PhotographModal([] {
        XMessageBox(nullptr,
                    u"程序检测到该程序在本机上是初次运行,请先设定文件保险箱存放的默认路径!",
                    kProductTitle, kMbIconInformation);
    });
});

const CScreenshot kAboutBox("about-box", [] {
    CDlgAbout about(nullptr);
    return Photograph(about);
});

// The tray menu with one open and one closed box.
const CScreenshot kTrayMenu("tray-menu", [] {
    std::string boxes;
    (void)WindowsToHost(u"C:\\boxes", boxes);  // the scene's C: drive always maps
    std::filesystem::create_directories(boxes);
    for (const char16_t* name : {u"家庭照片", u"工作资料"}) {
        SafeBox box;
        box.name = name;
        box.sizeMB = 8;
        box.path = std::u16string(u"C:\\boxes\\") + name + u".kva";
        box.password = u"secret";
        box.driveLetter = std::u16string(name) == u"家庭照片" ? u'E' : 0;
        if (!g_catalogue.AddNew(box)) qWarning("the tray scene lacks a box");
    }
    CFakeTessdrv device(u'E' - u'A');
    bool letterBusy = false;
    (void)g_catalogue.OpenBox(u"家庭照片", u"secret", false, letterBusy);

    CDlgMain window(false);
    CImageMenu* menu = window.TrayIcon()->Menu();
    menu->popup(QPoint(0, 0));
    QTest::qWait(50);
    const QImage image = menu->grab().toImage();
    menu->hide();
    bool inUse = false;
    (void)g_catalogue.CloseBox(u"家庭照片", true, inUse);
    for (const SafeBox& box : g_catalogue.Boxes()) {
        // A fresh scene: a container left behind would refuse a later scene's box of that name.
        (void)g_catalogue.Remove(box.name);
        (void)RemoveFile(box.path);
    }
    return image;
});

// Two boxes in the catalogue while it lives, the first open on E: (a fake driver device); the
// pictures after it find the catalogue as it was.
class CTwoBoxes {
public:
    CTwoBoxes() : m_device(u'E' - u'A') {
        CreateFolderTree(u"C:\\boxes");
        SafeBox photos;
        photos.name = u"家庭照片";
        photos.sizeMB = 200;
        photos.path = u"C:\\boxes\\家庭照片.kva";
        photos.description = u"2025 年以来的家庭照片 & 视频";
        photos.driveLetter = u'E';
        photos.password = u"secret";
        SafeBox contracts = photos;
        contracts.name = u"合同";
        contracts.sizeMB = 100;
        contracts.path = u"C:\\boxes\\合同.kva";
        contracts.description = u"合同、报价单与客户资料";
        contracts.driveLetter = 0;
        for (const SafeBox& box : {photos, contracts}) {
            if (!g_catalogue.AddNew(box)) qWarning("the two-box scene lacks a box");
            m_boxes.push_back(box);
        }
        bool letterBusy = false;
        (void)g_catalogue.OpenBox(photos.name, u"secret", false, letterBusy);
    }
    ~CTwoBoxes() {
        bool inUse = false;
        // Clearing the scene: what stays only shows in a later picture.
        (void)g_catalogue.CloseBox(m_boxes[0].name, true, inUse);
        for (const SafeBox& box : m_boxes) {
            (void)g_catalogue.Remove(box.name);
            (void)RemoveFile(box.path);
        }
    }

private:
    CFakeTessdrv m_device;
    std::vector<SafeBox> m_boxes;
};

void Select(CPaneKestrova& pane, int row) {
    FindControl<QListWidget>(&pane, CPaneKestrova::kIdList)->setCurrentRow(row);
}

const CScreenshot kPane("pane-kestrova", [] {
    const CTwoBoxes boxes;
    CPaneKestrova pane;
    Select(pane, 1);
    pane.RestartFades();
    Photograph(pane);
    QTest::qWait(1100);  // the fades
    return pane.grab().toImage();
});

// The context menu of the closed box, drawn where a right click on it puts it.
const CScreenshot kPaneMenu("pane-context-menu", [] {
    const CTwoBoxes boxes;
    CPaneKestrova pane;
    Select(pane, 0);
    Photograph(pane);
    QTest::qWait(1100);
    const QImage paneImage = pane.grab().toImage();
    const std::unique_ptr<CImageMenu> menu = pane.BuildContextMenu();
    menu->adjustSize();
    menu->show();
    QApplication::processEvents();
    const QImage menuImage = menu->grab().toImage();
    menu->hide();
    auto* list = FindControl<QListWidget>(&pane, CPaneKestrova::kIdList);
    const QPoint click =
        list->mapTo(&pane, list->visualItemRect(list->item(0)).center()) + QPoint(6, 4);
    // A menu that reaches below the pane, as a real one may, is shown whole.
    QImage image(paneImage.width(),
                 std::max(paneImage.height(), click.y() + menuImage.height() + 4),
                 paneImage.format());
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, paneImage);
    painter.drawImage(click, menuImage);
    return image;
});

// The main window as a user meets it: two boxes, the open one selected with its details.
const CScreenshot kMainWindowBoxes("main-window-boxes", [] {
    const CTwoBoxes boxes;
    CDlgMain window(false);
    FindControl<QListWidget>(&window, CPaneKestrova::kIdList)->setCurrentRow(1);
    Photograph(window);
    QTest::qWait(1100);  // the fades
    return window.grab().toImage();
});

}  // namespace
