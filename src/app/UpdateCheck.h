#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

#include "platform/WorkerThread.h"

class CDlgMain;
class CVersionQuestion;

// The update check of every start: asks the update service, on a worker thread, for the newest
// version; when it is newer than this release, waits for the main window, asks the user there
// (the count-down answers Yes after 5 seconds), starts the updater from the program folder and
// sends the main window its close request. Network failures end it silently.
//
// Only the question to the service runs on the worker; it reports by a signal and never touches
// a widget. Everything else runs on the GUI thread. Finish stops the worker through its HTTP
// client, so it is neither killed nor waited for without a bound.
class CUpdateCheck final : public QObject {
public:
    CUpdateCheck();
    // Finishes with the start-up's grace period when Finish was not called.
    ~CUpdateCheck() override;

    void Start();

    // The window the question is owned by and the close request goes to; nullptr (or Finish)
    // unregisters it, which must happen before the window goes.
    void SetMainWindow(CDlgMain* window);

    // Unregisters the window, cancels the question to the service and waits for the worker at
    // most `grace`. True when it ended in time; one that did not is left to end on its own and
    // touches nothing but its own question.
    bool Finish(std::chrono::milliseconds grace);

    bool IsFinished() const { return m_finished; }

private:
    void OnAnswered(bool newer);
    void AskTheUser();

    std::shared_ptr<CVersionQuestion> m_question;
    CWorkerThread m_worker;
    CDlgMain* m_window = nullptr;
    bool m_newerWaiting = false;  // a newer version announced, the window not there yet
    bool m_finished = false;
};
