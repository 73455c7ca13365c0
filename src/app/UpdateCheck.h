#pragma once

#include <chrono>
#include <memory>
#include <thread>

class CDlgMain;

// The update check of every start, on a worker thread: asks the update service for the newest
// version; when it is newer than this release, waits for the main window, asks the user (the
// count-down answers Yes after 5 seconds), starts the updater from the program folder and sends
// the main window its close request. Network failures end it silently.
//
// The worker never touches a widget: it hands the question and the close request to the GUI
// thread as queued calls on the main window, and only while the window is registered. Finish
// stops it through a stop flag and its HTTP client, so it is neither killed nor waited for
// without a bound.
class CUpdateCheck {
public:
    CUpdateCheck();
    CUpdateCheck(const CUpdateCheck&) = delete;
    CUpdateCheck& operator=(const CUpdateCheck&) = delete;
    // Finishes with the start-up's grace period when Finish was not called.
    ~CUpdateCheck();

    void Start();

    // GUI thread. The window the question is owned by and the close request goes to; nullptr
    // (or Finish) unregisters it, which must happen before the window goes.
    void SetMainWindow(CDlgMain* window);

    // GUI thread. Unregisters the window, cancels what the check is doing and waits for it at
    // most `grace`. True when the check ended in time; a check that did not is left to end on its
    // own and touches nothing but its own state.
    bool Finish(std::chrono::milliseconds grace);

    bool IsFinished() const;

private:
    struct State;
    static void Work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
