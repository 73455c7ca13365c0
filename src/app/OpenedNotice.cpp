#include "app/OpenedNotice.h"

#include <QObject>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "engine/DriveLetters.h"
#include "log/ICLog.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WorkerThread.h"
#include "skin/MessageBoxes.h"

namespace {

constexpr auto kNoticeDelay = std::chrono::milliseconds(1000);
constexpr uint32_t kNoticeCountdownSeconds = 3;
constexpr const char16_t* kDriveFailure = u"无法打开保险箱所在的驱动器!";

// One notice's work, on its own thread: the second's wait, the box shown without waiting and
// then waited for, the drive. Every wait ends at a stop request; the GUI thread is never waited
// for, so the owner may always wait for this.
class COpenedNoticeWorker : public QObject {
    Q_OBJECT
public:
    explicit COpenedNoticeWorker(char16_t letter) : m_letter(letter) {}

    void Run(const std::stop_token& stop);

signals:
    void Ended();

private:
    // The box's answer, or nothing when a stop came first.
    std::optional<int> ShowNotice(const std::stop_token& stop);

    const char16_t m_letter;
};

void COpenedNoticeWorker::Run(const std::stop_token& stop) {
    std::mutex lock;
    std::condition_variable_any never;
    {
        std::unique_lock guard(lock);
        // Only a stop ends the second early; it is read below.
        (void)never.wait_for(guard, stop, kNoticeDelay, [] { return false; });
    }
    const std::optional<int> answer = stop.stop_requested() ? std::nullopt : ShowNotice(stop);
    // kIdCancel: the box went away unanswered.
    if (answer && *answer != kIdCancel && !stop.stop_requested() &&
        !OpenDriveInFileManager(m_letter) && !stop.stop_requested()) {
        XMessageBoxWithoutWaiting(kDriveFailure, kProductTitle, kMbIconError | kMbOk, nullptr, stop,
                                  [](int) {});
    }
    emit Ended();
}

std::optional<int> COpenedNoticeWorker::ShowNotice(const std::stop_token& stop) {
    struct Answer {
        std::mutex lock;
        std::condition_variable_any given;
        std::optional<int> result;
    };
    auto answer = std::make_shared<Answer>();
    XMessageBoxParams params;
    params.countdownSeconds = kNoticeCountdownSeconds;
    XMessageBoxWithoutWaiting(u"文件保险箱打开成功!", kProductTitle, kMbOk, &params, stop,
                              [answer](int result) {
                                  {
                                      std::lock_guard guard(answer->lock);
                                      answer->result = result;
                                  }
                                  answer->given.notify_all();
                              });
    std::unique_lock guard(answer->lock);
    if (!answer->given.wait(guard, stop, [&answer] { return answer->result.has_value(); }))
        return std::nullopt;
    return answer->result;
}

// The notices of one window, a child of it: each runs on a thread of its own, which is joined
// when its worker has ended, or, when the window goes, after a stop that ends every wait.
class COpenedNotices : public QObject {
    Q_OBJECT
public:
    explicit COpenedNotices(QObject* window) : QObject(window) {}
    ~COpenedNotices() override;

    void Start(char16_t letter);

private:
    struct Notice {
        std::unique_ptr<COpenedNoticeWorker> worker;
        std::stop_source stop;
        CWorkerThread thread;  // last: joined before the worker and its stop go
    };

    void Reap(const COpenedNoticeWorker* worker);

    std::list<Notice> m_notices;
};

COpenedNotices::~COpenedNotices() {
    // Every notice is stopped before the first is waited for: they end together.
    for (Notice& notice : m_notices) notice.stop.request_stop();
    m_notices.clear();
}

void COpenedNotices::Start(char16_t letter) {
    Notice& notice = m_notices.emplace_back();
    notice.worker = std::make_unique<COpenedNoticeWorker>(letter);
    COpenedNoticeWorker* worker = notice.worker.get();
    connect(
        worker, &COpenedNoticeWorker::Ended, this, [this, worker] { Reap(worker); },
        Qt::QueuedConnection);
    notice.thread.Start([worker, stop = notice.stop.get_token()] { worker->Run(stop); });
}

void COpenedNotices::Reap(const COpenedNoticeWorker* worker) {
    // The thread has sent its last signal; joining it waits for its last instructions only.
    m_notices.remove_if([worker](const Notice& notice) { return notice.worker.get() == worker; });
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
    if (!OpenDriveInFileManager(letter)) ShowError(nullptr, kDriveFailure);
}

void ShowOpenedNotice(QWidget* window, char16_t letter) {
    if (!window) return;
    QWidget* topLevel = window->window();
    auto* notices = topLevel->findChild<COpenedNotices*>(QString(), Qt::FindDirectChildrenOnly);
    if (!notices) notices = new COpenedNotices(topLevel);
    notices->Start(letter);
}

#include "OpenedNotice.moc"
