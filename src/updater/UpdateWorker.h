#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "net/HttpClientA.h"
#include "platform/WorkerThread.h"

// One attempt at an update, on a thread of its own: the version question, then the download of
// the installer into "Setup.exe" in the person's download folder. It reports each step by a signal,
// which reaches the dialog queued on the GUI thread; it never waits for the GUI thread, so the
// dialog may always wait for it.
class CUpdateWorker : public QObject {
    Q_OBJECT
public:
    enum class Ending {
        Idle,            // no newer version, or the download failed: the user may try again
        NetworkFailure,  // the version question had no answer
        Succeeded,       // "Setup.exe" holds the verified installer
    };
    Q_ENUM(Ending)

    // publicKeyPem: the key the installer's signature must verify with (empty refuses all).
    CUpdateWorker(std::string_view publicKeyPem, QObject* parent = nullptr);
    ~CUpdateWorker() override;

    void Start();
    // From the GUI thread: both clients fail what they are doing at once; no further signal
    // comes. Then waits up to timeoutMs for the thread; true when it has ended.
    bool Cancel(int timeoutMs);
    // Waits for the thread to end (it has, or is about to, when Ended has been sent).
    void Join();

signals:
    void StatusChanged(const QString& status);
    void DownloadPhaseStarted();  // the 500 ms activity timer starts
    void DownloadBodyStarted();   // the body follows: the bar's range is set
    void DownloadPhaseEnded();    // the bar goes full and the timer stops
    void Ended(CUpdateWorker::Ending ending);

private:
    void Run();
    void Status(const char* utf8);

    std::string m_publicKeyPem;
    CHttpClientA m_versionClient;
    CHttpClientA m_downloadClient;
    std::atomic<bool> m_cancelled{false};
    CWorkerThread m_thread;
};
