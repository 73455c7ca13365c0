// The application shell's windows.
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QtTest>

#include <memory>

#include "FakeTessdrv.h"
#include "Screenshots.h"
#include "WindowDriver.h"
#include "app/DlgMain.h"
#include "app/PaneKestrova.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "skin/ImageMenu.h"

namespace {

const CScreenshot kMainWindow("main-window", [] {
    CDlgMain window(false);
    return Photograph(window);
});

// Two boxes in the catalogue, the second open on E: (a fake driver device that lives as long as
// the program).
void AddTwoBoxes() {
    static std::unique_ptr<CFakeTessdrv> device;
    if (device) return;
    device = std::make_unique<CFakeTessdrv>(u'E' - u'A');
    CreateFolderTree(u"C:\\boxes");
    SafeBox work;
    work.name = u"工作资料";
    work.sizeMB = 100;
    work.path = u"C:\\boxes\\工作资料.kva";
    work.description = u"合同、报价单与客户资料";
    work.password = u"secret";
    SafeBox photos = work;
    photos.name = u"家庭照片";
    photos.sizeMB = 200;
    photos.path = u"C:\\boxes\\家庭照片.kva";
    photos.description = u"2025 年以来的家庭照片 & 视频";
    photos.driveLetter = u'E';
    g_catalogue.AddNew(work);
    g_catalogue.AddNew(photos);
    bool letterBusy = false;
    g_catalogue.OpenBox(photos.name, u"secret", false, letterBusy);
}

void Select(CPaneKestrova& pane, int row) {
    FindControl<QListWidget>(&pane, 1011)->setCurrentRow(row);
}

const CScreenshot kPane("pane-kestrova", [] {
    AddTwoBoxes();
    CPaneKestrova pane;
    pane.RefreshList(false);
    Select(pane, 0);
    pane.RestartFades();
    Photograph(pane);
    QTest::qWait(1100);  // the fades
    return pane.grab().toImage();
});

// The context menu of the closed box, drawn where a right click on it puts it.
const CScreenshot kPaneMenu("pane-context-menu", [] {
    AddTwoBoxes();
    CPaneKestrova pane;
    pane.RefreshList(false);
    Select(pane, 1);
    Photograph(pane);
    QTest::qWait(1100);
    QImage image = pane.grab().toImage();
    const std::unique_ptr<CImageMenu> menu = pane.BuildContextMenu();
    menu->adjustSize();
    menu->show();
    QApplication::processEvents();
    const QImage menuImage = menu->grab().toImage();
    menu->hide();
    auto* list = FindControl<QListWidget>(&pane, 1011);
    const QPoint click =
        list->mapTo(&pane, list->visualItemRect(list->item(1)).center()) + QPoint(6, 4);
    QPainter painter(&image);
    painter.drawImage(click, menuImage);
    return image;
});

}  // namespace
