#include "app/UpdateCheck.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/DlgMain.h"
#include "log/ICLog.h"
#include "net/HttpClient.h"
#include "net/UpdateExchange.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ProcessStart.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

#define KESTROVA_SOURCE u"" __FILE__

namespace {

constexpr std::chrono::milliseconds kMainWindowPoll{1000};
constexpr uint32_t kQuestionCountdownSeconds = 5;
constexpr std::chrono::milliseconds kDefaultGrace{100};

}  // namespace

struct CUpdateCheck::State {
    CHttpClient client;  // Cancel may come from any thread
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool finished = false;
    CDlgMain* window = nullptr;  // read by the worker only under the lock, to post to
    std::optional<int> answer;

    // Runs `call` on the GUI thread in the window's context, unless the check is stopping or
    // the window is not registered. The lock is held while posting, so the window cannot go
    // in between. False when nothing was posted.
    template <class Call>
    bool PostToWindow(Call call) {
        std::lock_guard<std::mutex> guard(lock);
        if (stop || !window) return false;
        CDlgMain* target = window;
        return QMetaObject::invokeMethod(
            target, [target, call] { call(target); }, Qt::QueuedConnection);
    }
};

CUpdateCheck::CUpdateCheck() : m_state(std::make_shared<State>()) {}

CUpdateCheck::~CUpdateCheck() {
    Finish(kDefaultGrace);
}

void CUpdateCheck::Start() {
    m_thread = std::thread([state = m_state] { Work(state); });
}

void CUpdateCheck::SetMainWindow(CDlgMain* window) {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->window = window;
    }
    m_state->changed.notify_all();
}

bool CUpdateCheck::Finish(std::chrono::milliseconds grace) {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stop = true;
        m_state->window = nullptr;
    }
    m_state->client.Cancel();
    m_state->changed.notify_all();
    if (!m_thread.joinable()) return true;

    bool ended = false;
    {
        std::unique_lock<std::mutex> guard(m_state->lock);
        ended = m_state->changed.wait_for(guard, grace, [this] { return m_state->finished; });
    }
    if (ended) {
        m_thread.join();
    } else {
        // It holds its own state; the process may end under it.
        m_thread.detach();
    }
    return ended;
}

bool CUpdateCheck::IsFinished() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->finished;
}

void CUpdateCheck::Work(const std::shared_ptr<State>& state) {
    auto finish = [&state] {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->finished = true;
        }
        state->changed.notify_all();
    };

    if (!NewerVersionAnnounced(state->client)) return finish();

    // The window may not exist yet (a silent start at log-on builds it late); the wait has no
    // limit but the stop flag.
    {
        std::unique_lock<std::mutex> guard(state->lock);
        while (!state->stop && !state->window) state->changed.wait_for(guard, kMainWindowPoll);
    }

    const bool asked = state->PostToWindow([state](CDlgMain* window) {
        XMessageBoxParams params;
        params.countdownSeconds = kQuestionCountdownSeconds;
        const int result =
            XMessageBox(window, u"程序检测到文件保险箱有新版本存在,是否下载最新版本?",
                        kProductTitle, kMbYesNo, &params);
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->answer = result;
        }
        state->changed.notify_all();
    });
    if (!asked) return finish();
    int answer = kIdNo;
    {
        std::unique_lock<std::mutex> guard(state->lock);
        state->changed.wait(guard, [&state] { return state->stop || state->answer.has_value(); });
        if (state->answer) answer = *state->answer;
    }
    if ((static_cast<uint32_t>(answer) & ~kCountdownResultBit) != kIdYes) return finish();

    const std::u16string commandLine = FormatText(u"%s\\update.exe", GetAppFolder().c_str());
    if (const uint32_t error = StartProgramFromCommandLine(commandLine); error != 0) {
        // Closing now would leave the user with neither the program nor an update.
        const std::u16string reason = TrimLineEnds(SystemErrorText(error));
        g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelError,
                  u"无法启动升级程序 %s ErrCode=0x%08X(%s)", commandLine.c_str(), error,
                  reason.c_str());
        // The user said Yes: without a word nothing visible would happen.
        state->PostToWindow([](CDlgMain* window) {
            XMessageBox(window, u"无法启动升级程序!", kProductTitle, kMbIconError | kMbOk);
        });
        return finish();
    }
    state->PostToWindow([](CDlgMain* window) { window->RequestClose(); });
    finish();
}
