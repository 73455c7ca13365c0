#include "app/OpenedNotice.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/DriveLetters.h"
#include "log/ICLog.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "platform/WinError.h"

#define KESTROVA_SOURCE u"" __FILE__

namespace {

void ShowDriveFailure() {
    XMessageBox(nullptr, u"无法打开保险箱所在的驱动器!", kProductTitle, kMbIconError | kMbOk);
}

constexpr auto kNoticeDelay = std::chrono::milliseconds(1000);
constexpr uint32_t kNoticeCountdownSeconds = 3;

// The notices' workers, a child of the application object: its destruction, while the
// application object goes, ends them and waits for them.
class COpenedNotices : public QObject {
public:
    explicit COpenedNotices(QObject* application) : QObject(application) {}
    ~COpenedNotices() override;

    void Start(char16_t letter);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void Run(char16_t letter);
    // Shows the notice on the GUI thread while the worker waits; false when the application
    // went away before it was shown.
    bool ShowNotice();
    void ShowOpenFailure();
    bool Closing();

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_closing = false;
    std::vector<Worker> m_workers;
};

COpenedNotices::~COpenedNotices() {
    {
        std::lock_guard guard(m_lock);
        m_closing = true;
    }
    m_wake.notify_all();
    for (Worker& worker : m_workers) {
        // A worker may wait in a blocking call to this object that the GUI thread will never
        // run now; dropping the call lets it go on, and it then sees the closing.
        while (!worker.done->load()) {
            QCoreApplication::removePostedEvents(this);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.thread.join();
    }
}

void COpenedNotices::Start(char16_t letter) {
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, letter, done] {
        Run(letter);
        done->store(true);
    });
    m_workers.push_back({std::move(thread), std::move(done)});
}

void COpenedNotices::Run(char16_t letter) {
    {
        std::unique_lock guard(m_lock);
        if (m_wake.wait_for(guard, kNoticeDelay, [this] { return m_closing; })) return;
    }
    if (!ShowNotice() || Closing()) return;
    if (!OpenDriveInFileManager(letter) && !Closing()) ShowOpenFailure();
}

bool COpenedNotices::ShowNotice() {
    bool shown = false;
    QMetaObject::invokeMethod(
        this,
        [&shown] {
            XMessageBoxParams params;
            params.countdownSeconds = kNoticeCountdownSeconds;
            XMessageBox(nullptr, u"文件保险箱打开成功!", kProductTitle, kMbOk, &params);
            shown = true;
        },
        Qt::BlockingQueuedConnection);
    return shown;
}

void COpenedNotices::ShowOpenFailure() {
    // Through this object, whose destruction drops the call, as the notice does.
    QMetaObject::invokeMethod(
        this, [] { ShowDriveFailure(); }, Qt::BlockingQueuedConnection);
}

bool COpenedNotices::Closing() {
    std::lock_guard guard(m_lock);
    return m_closing;
}

}  // namespace

bool OpenDriveInFileManager(char16_t letter) {
    // The driver says where the person finds the box; the drive's own path is root's way in.
    std::string shown;
    std::u16string target;
    uint32_t result = 0;
    if (QueryShownFolder(letter, shown)) {
        target = TextFromUtf8(shown);
        result = ShellOpenHostFolder(shown);
    } else {
        target = FormatText(u"%c:\\", letter);
        result = ShellOpen(target);
    }
    if (result > 32) return true;
    g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelWarning,
              u"无法在文件管理器中打开%s, ErrCode=0x%08X(%s)", target.c_str(), result,
              SystemErrorText(result).c_str());
    return false;
}

void ShowDriveInFileManager(char16_t letter) {
    if (!OpenDriveInFileManager(letter)) ShowDriveFailure();
}

void ShowOpenedNotice(char16_t letter) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    static QPointer<COpenedNotices> notices;
    if (!notices) notices = new COpenedNotices(application);
    notices->Start(letter);
}
