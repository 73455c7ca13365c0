#include "dialogs/NewBoxWorker.h"

#include <QProgressBar>

#include <atomic>
#include <string>

#include "dialogs/DlgNew.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/Formatter.h"
#include "platform/Library.h"
#include "platform/MessageBoxSeam.h"

namespace {

constexpr uint32_t kMediaFixedDisk = 12;
constexpr int kProgressAfterAdd = 50;

// The callback's only links to the creation: one creation runs at a time.
std::atomic<QProgressBar*> g_formatProgressBar{nullptr};
std::atomic<int> g_formatResult{0};

void ShowBox(CDlgNew& dialog, const char16_t* text, uint32_t icon) {
    XMessageBox(static_cast<QWidget*>(&dialog), text, kProductTitle, icon | kMbOk);
}

void FailureEnding(CDlgNew& dialog, const char16_t* text) {
    ShowBox(dialog, text, kMbIconError);
    dialog.PostFailureEnding();
}

}  // namespace

void SetFormatProgressBar(QProgressBar* bar) {
    g_formatProgressBar = bar;
}

void ForgetFormatProgressBar(QProgressBar* bar) {
    g_formatProgressBar.compare_exchange_strong(bar, nullptr);
}

uint8_t NewBoxFormatCallback(uint32_t command, uint32_t /*subAction*/, void* actionInfo) {
    if (command == kFmifsProgress && actionInfo) {
        const int value = static_cast<int>(*static_cast<const uint32_t*>(actionInfo) / 2 + 50);
        if (QProgressBar* bar = g_formatProgressBar) {
            QMetaObject::invokeMethod(
                bar, [bar, value] { bar->setValue(value); }, Qt::QueuedConnection);
        }
    } else if (command == kFmifsDone && actionInfo &&
               *static_cast<const uint8_t*>(actionInfo) == 0) {
        g_formatResult = 0;
    }
    return 1;
}

void RunNewBoxWorker(CDlgNew& dialog) {
    SafeBox box = dialog.PendingRecord();
    const std::u16string password = box.password;

    dialog.PostStatus(QStringLiteral("创建信息: 开始创建保险箱文件,请稍候......"));
    dialog.PostStartCreepTimer();
    const bool added = g_catalogue.AddNew(box);
    dialog.PostStopCreepTimer();
    if (!added) {
        dialog.PostProgress(0);
        return FailureEnding(dialog, u"新建文件保险箱失败!");
    }

    dialog.PostProgress(kProgressAfterAdd);
    bool letterBusy = false;
    if (!g_catalogue.OpenBox(box.name, password, true, letterBusy)) {
        return FailureEnding(
            dialog,
            u"无法加载新建立的文件保险箱，可能是您的计算机需要重新启动才能使用本保险箱。\n"
            u"请重新启动您的计算机后再尝试！");
    }
    if (!g_catalogue.Find(box.name, box)) {
        return FailureEnding(dialog, u"无法获得新建保险箱的最新信息!");
    }

    dialog.PostStatus(QStringLiteral("创建信息: 开始格式化磁盘,请稍候......"));
    std::u16string driveRoot = u"?:\\";
    driveRoot[0] = box.mountedLetter;
    // Never released: the next creation finds it loaded, as the system's formatter stays.
    HMODULE fmifs = LoadLibraryW(u"fmifs.dll");
    if (!fmifs) return FailureEnding(dialog, u"无法载入fmifs.dll!");
    const auto formatEx = reinterpret_cast<PFORMATEX>(GetProcAddress(fmifs, "FormatEx"));
    if (!formatEx) return FailureEnding(dialog, u"无法找到函数FormatEx!");

    g_formatResult = 1;
    formatEx(driveRoot.c_str(), kMediaFixedDisk, u"NTFS", box.name.c_str(), 0, 0,
             NewBoxFormatCallback);
    bool inUse = false;
    // Not looked at: the box is in the catalogue either way, and a forced close detaches it.
    (void)g_catalogue.CloseBox(box.name, true, inUse);
    if (g_formatResult) {
        dialog.PostStatus(QStringLiteral("创建信息: 新建文件保险箱顺利完成"));
        ShowBox(dialog, u"新建文件保险箱成功!", kMbIconInformation);
    } else {
        dialog.PostStatus(QStringLiteral("创建信息: 文件保险箱格式化失败"));
        ShowBox(dialog, u"新建文件保险箱的格式化失败!", kMbIconInformation);
    }
    dialog.PostCreatedEnding();
}
