// The application shell's windows.
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QtTest>

#include <memory>
#include <vector>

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
            g_catalogue.AddNew(box);
            m_boxes.push_back(box);
        }
        bool letterBusy = false;
        g_catalogue.OpenBox(photos.name, u"secret", false, letterBusy);
    }
    ~CTwoBoxes() {
        bool inUse = false;
        g_catalogue.CloseBox(m_boxes[0].name, true, inUse);
        for (const SafeBox& box : m_boxes) {
            g_catalogue.Remove(box.name);
            RemoveFile(box.path);
        }
    }

private:
    CFakeTessdrv m_device;
    std::vector<SafeBox> m_boxes;
};

void Select(CPaneKestrova& pane, int row) {
    FindControl<QListWidget>(&pane, 1011)->setCurrentRow(row);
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
    QImage image = pane.grab().toImage();
    const std::unique_ptr<CImageMenu> menu = pane.BuildContextMenu();
    menu->adjustSize();
    menu->show();
    QApplication::processEvents();
    const QImage menuImage = menu->grab().toImage();
    menu->hide();
    auto* list = FindControl<QListWidget>(&pane, 1011);
    const QPoint click =
        list->mapTo(&pane, list->visualItemRect(list->item(0)).center()) + QPoint(6, 4);
    QPainter painter(&image);
    painter.drawImage(click, menuImage);
    return image;
});

}  // namespace
