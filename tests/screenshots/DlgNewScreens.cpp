// The new-box dialog while its worker formats a box, on a fake driver device that holds the
// format at its last step until the picture is taken.
#include <QComboBox>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeTessdrv.h"
#include "MessageBoxRecorder.h"
#include "Screenshots.h"
#include "WindowDriver.h"
#include "dialogs/BoxDialogs.h"
#include "dialogs/DlgNew.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/DeviceControl.h"
#include "platform/FileSystem.h"
#include "platform/VdiskInterface.h"

namespace {

const CScreenshot kNewDialogFormatting("new-dialog-formatting", [] {
    CMessageBoxRecorder messages;
    g_catalogue.SetDefaultDataPath(u"C:\\Qel Kestrova");
    CreateFolderTree(u"C:\\Qel Kestrova");
    // The automatic letter is the highest free one.
    CFakeTessdrv device(25);
    const std::string raw = DeviceFolderHost(device.DeviceNumber()) + "/" + kRawDiskRelativePath;
    std::filesystem::create_directories(std::filesystem::path(raw).parent_path());
    std::ofstream(raw).close();
    std::filesystem::resize_file(raw, 16 << 20);
    device.SetHandler(kIoctlTessPrepareFormat, [](const FakeTessdrvRequest&) {
        return FakeTessdrvAnswer{0, {}, {0, 25, 50, 75, 100}};
    });
    std::atomic<bool> photographed = false;
    device.SetHandler(kIoctlTessMountVolume, [&photographed](const FakeTessdrvRequest&) {
        for (int i = 0; i < 1000 && !photographed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeTessdrvAnswer{};
    });

    QImage image;
    WhenModal([&](QWidget* modal) {
        TypeInto(modal, CDlgNew::kIdName, QStringLiteral("工作资料"));
        TypeInto(modal, CDlgNew::kIdSize, QStringLiteral("16"));
        TypeInto(modal, CDlgNew::kIdDescription, QStringLiteral("2025 年的工作文档"));
        TypeInto(modal, CDlgNew::kIdPassword, QStringLiteral("secret"));
        TypeInto(modal, CDlgNew::kIdConfirm, QStringLiteral("secret"));
        PressButton(modal, CDlgNew::kIdCreateButton);
        WaitForProgress(modal, CDlgNew::kIdProgress, 90, 10000);
        QTest::qWait(1100);  // the status text's fade
        image = modal->grab().toImage();
        photographed = true;
    });
    RunNewDialog(nullptr);
    (void)g_catalogue.Remove(u"工作资料");  // the next scene starts without it
    return image;
});

}  // namespace
