#include "dialogs/NewBoxWorker.h"

#include <string>

#include "engine/SafeBoxCatalogue.h"
#include "platform/Formatter.h"
#include "platform/Library.h"

namespace {

constexpr uint32_t kMediaFixedDisk = 12;
constexpr int kProgressAfterAdd = 50;

// The callback gets no context of its own: it is called on the formatting worker's thread.
thread_local CNewBoxWorker* t_formatting = nullptr;

}  // namespace

uint8_t NewBoxFormatCallback(uint32_t command, uint32_t /*subAction*/, void* actionInfo) {
    CNewBoxWorker* worker = t_formatting;
    if (!worker) return 1;
    if (command == kFmifsProgress && actionInfo) {
        emit worker->ProgressChanged(
            static_cast<int>(*static_cast<const uint32_t*>(actionInfo) / 2 + 50));
    } else if (command == kFmifsDone && actionInfo &&
               *static_cast<const uint8_t*>(actionInfo) == 0) {
        worker->m_formatSucceeded = false;
    }
    return 1;
}

CNewBoxWorker::CNewBoxWorker(const SafeBox& box, MessageBoxOwner messageOwner, QObject* parent)
    : QObject(parent), m_box(box), m_messageOwner(messageOwner) {}

CNewBoxWorker::~CNewBoxWorker() {
    Join();
}

void CNewBoxWorker::Start() {
    m_thread.Start([this] { Run(); });
}

void CNewBoxWorker::ShowBox(const char16_t* text, uint32_t icon) {
    XMessageBox(m_messageOwner, text, kProductTitle, icon | kMbOk);
}

void CNewBoxWorker::Fail(const char16_t* text) {
    ShowBox(text, kMbIconError);
    emit Ended(false);
}

void CNewBoxWorker::Run() {
    SafeBox box = m_box;
    const std::u16string password = box.password;

    emit StatusChanged(QStringLiteral("创建信息: 开始创建保险箱文件,请稍候......"));
    emit CreepStarted();
    const bool added = g_catalogue.AddNew(box);
    emit CreepStopped();
    if (!added) {
        emit ProgressChanged(0);
        return Fail(u"新建文件保险箱失败!");
    }

    emit ProgressChanged(kProgressAfterAdd);
    bool letterBusy = false;
    if (!g_catalogue.OpenBox(box.name, password, true, letterBusy)) {
        return Fail(
            u"无法加载新建立的文件保险箱，可能是您的计算机需要重新启动才能使用本保险箱。\n"
            u"请重新启动您的计算机后再尝试！");
    }
    if (!g_catalogue.Find(box.name, box)) return Fail(u"无法获得新建保险箱的最新信息!");

    emit StatusChanged(QStringLiteral("创建信息: 开始格式化磁盘,请稍候......"));
    std::u16string driveRoot = u"?:\\";
    driveRoot[0] = box.mountedLetter;
    // Never released: the next creation finds it loaded, as the system's formatter stays.
    HMODULE fmifs = LoadLibraryW(u"fmifs.dll");
    if (!fmifs) return Fail(u"无法载入fmifs.dll!");
    const auto formatEx = reinterpret_cast<PFORMATEX>(GetProcAddress(fmifs, "FormatEx"));
    if (!formatEx) return Fail(u"无法找到函数FormatEx!");

    m_formatSucceeded = true;
    t_formatting = this;
    formatEx(driveRoot.c_str(), kMediaFixedDisk, u"NTFS", box.name.c_str(), 0, 0,
             NewBoxFormatCallback);
    t_formatting = nullptr;
    bool inUse = false;
    // A forced close detaches the box either way; when it says the format's writes did not all
    // reach the container, the format failed. A second close then finds nothing attached and
    // marks the box closed.
    if (!g_catalogue.CloseBox(box.name, true, inUse)) {
        m_formatSucceeded = false;
        (void)g_catalogue.CloseBox(box.name, true, inUse);  // the failure is reported below
    }
    if (m_formatSucceeded) {
        emit StatusChanged(QStringLiteral("创建信息: 新建文件保险箱顺利完成"));
        ShowBox(u"新建文件保险箱成功!", kMbIconInformation);
    } else {
        emit StatusChanged(QStringLiteral("创建信息: 文件保险箱格式化失败"));
        ShowBox(u"新建文件保险箱的格式化失败!", kMbIconInformation);
    }
    emit Ended(true);
}
