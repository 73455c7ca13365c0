#include "app/UpdateCheck.h"

#include <QMetaObject>

#include "app/DlgMain.h"
#include "app/VersionQuestion.h"
#include "log/ICLog.h"
#include "net/UpdateExchange.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ProcessStart.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"
#include "skin/MessageBoxes.h"

namespace {

constexpr uint32_t kQuestionCountdownSeconds = 5;
constexpr std::chrono::milliseconds kDefaultGrace{100};

}  // namespace

CUpdateCheck::CUpdateCheck() = default;

CUpdateCheck::~CUpdateCheck() {
    Finish(kDefaultGrace);
}

void CUpdateCheck::Start() {
    m_question = std::make_shared<CVersionQuestion>();
    connect(m_question.get(), &CVersionQuestion::Answered, this, &CUpdateCheck::OnAnswered);
    // The job holds the question, so that one let go by Finish still has it.
    m_worker.Start([question = m_question] { question->Ask(); });
}

void CUpdateCheck::SetMainWindow(CDlgMain* window) {
    m_window = window;
    // Asked from the event loop, as the window's run shows it.
    if (m_window && m_newerWaiting) {
        QMetaObject::invokeMethod(this, &CUpdateCheck::AskTheUser, Qt::QueuedConnection);
    }
}

bool CUpdateCheck::Finish(std::chrono::milliseconds grace) {
    m_window = nullptr;
    m_newerWaiting = false;
    m_finished = true;
    if (!m_question) return true;
    // No answer reaches this check any more, whenever the question ends.
    disconnect(m_question.get(), nullptr, this, nullptr);
    m_question->Cancel();
    const bool ended = m_worker.WaitFor(grace);
    if (ended) {
        m_worker.Join();
    } else {
        m_worker.Release();
    }
    m_question.reset();
    return ended;
}

void CUpdateCheck::OnAnswered(bool newer) {
    if (m_finished) return;  // an answer sent just before Finish let go of the question
    m_worker.Join();         // it has just sent its last signal
    if (!newer) {
        m_finished = true;
        return;
    }
    // apt updates a package's installation and the updater fetches nothing there: a Yes would
    // only end the program.
    if (IsPackageInstallation(GetAppFolder())) {
        g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelInfo,
                  u"有新版本存在,本程序由Debian软件包安装,请用apt更新,不询问下载");
        m_finished = true;
        return;
    }
    // The window may not exist yet (a silent start at log-on builds it late); the wait has no
    // limit but Finish.
    m_newerWaiting = true;
    if (m_window) AskTheUser();
}

void CUpdateCheck::AskTheUser() {
    if (!m_newerWaiting || !m_window) return;
    m_newerWaiting = false;
    XMessageBoxParams params;
    params.countdownSeconds = kQuestionCountdownSeconds;
    const int answer = ShowMessage(m_window, u"程序检测到文件保险箱有新版本存在,是否下载最新版本?",
                                   kMbYesNo, &params);
    CDlgMain* window = m_window;
    if (!window || (static_cast<uint32_t>(answer) & ~kCountdownResultBit) != kIdYes) {
        m_finished = true;
        return;
    }

    const std::u16string commandLine = FormatText(u"%s\\update.exe", GetAppFolder().c_str());
    if (const uint32_t error = StartProgramFromCommandLine(commandLine); error != 0) {
        // Closing now would leave the user with neither the program nor an update.
        const std::u16string reason = TrimLineEnds(SystemErrorText(error));
        g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelError,
                  u"无法启动升级程序 %s ErrCode=0x%08X(%s)", commandLine.c_str(), error,
                  reason.c_str());
        // The user said Yes: without a word nothing visible would happen.
        ShowError(window, u"无法启动升级程序!");
        m_finished = true;
        return;
    }
    QMetaObject::invokeMethod(
        window, [window] { window->RequestClose(); }, Qt::QueuedConnection);
    m_finished = true;
}
