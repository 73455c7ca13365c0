/*
 * Run executes on m_thread: it asks for the newest version, compares it with the running one and,
 * if it is newer, downloads and verifies the installer into the download folder, reporting each
 * step by a signal. Cancel, called from the GUI thread, sets m_cancelled and cancels both clients
 * so that their blocking calls return. After that Status sends nothing, and Run returns without
 * Ended or any other signal.
 */
#include "updater/UpdateWorker.h"

#include <chrono>

#include "net/UpdateExchange.h"
#include "platform/PersonFolders.h"

CUpdateWorker::CUpdateWorker(std::string_view publicKeyPem, QObject* parent)
    : QObject(parent), m_publicKeyPem(publicKeyPem) {}

CUpdateWorker::~CUpdateWorker() {
    // A zero timeout only sets the flag and cancels the clients; the join happens when the
    // m_thread member is destroyed.
    if (m_thread.IsRunning()) Cancel(0);
    // m_thread joins.
}

void CUpdateWorker::Start() {
    m_thread.Start([this] { Run(); });
}

bool CUpdateWorker::Cancel(int timeoutMs) {
    m_cancelled = true;
    m_versionClient.Cancel();
    m_downloadClient.Cancel();
    return m_thread.WaitFor(std::chrono::milliseconds(timeoutMs));
}

void CUpdateWorker::Join() {
    m_thread.Join();
}

void CUpdateWorker::Status(const char* utf8) {
    // Status text is dropped once the attempt is cancelled, from either thread.
    if (!m_cancelled) emit StatusChanged(QString::fromUtf8(utf8));
}

void CUpdateWorker::Run() {
    Status("检查当前是否有新版本存在，请稍候......");
    int32_t newestVersion = 0;
    const bool answered = AskNewestVersion(m_versionClient.Client(), newestVersion);
    // A cancelled attempt ends without a word: the dialog is closing.
    if (m_cancelled) return;
    if (!answered) {
        Status("网络访问错误，请检查网络连接是否正常!");
        emit Ended(Ending::NetworkFailure);
        return;
    }
    if (!IsNewerVersion(newestVersion)) {
        Status("没有新版本存在，更新结束。");
        emit Ended(Ending::Idle);
        return;
    }

    Status("检查到有新版本存在，开始更新程序......");
    emit DownloadPhaseStarted();
    InstallerDownloadEvents events;
    events.connected = [this] { Status("服务器连接成功。"); };
    // The announced size is ignored; only the start of the body matters to the dialog.
    events.downloading = [this](int64_t) {
        Status("开始下载程序，请稍候......");
        if (!m_cancelled) emit DownloadBodyStarted();
    };
    const InstallerDownload result =
        DownloadInstaller(m_downloadClient.Client(), GetDownloadFolder(), m_publicKeyPem, events);
    // A cancelled download sends no DownloadPhaseEnded, so the dialog's timer is stopped by
    // StopAttempt instead.
    if (m_cancelled) return;
    emit DownloadPhaseEnded();
    if (result == InstallerDownload::Done) {
        Status("程序下载成功。");
        emit Ended(Ending::Succeeded);
        return;
    }
    Status("更新操作发生异常错误，请重新尝试。");
    emit Ended(Ending::Idle);
}
