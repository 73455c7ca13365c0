#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

// The one owner of a worker's thread. Start runs a job on it; the owner asks the job to stop in
// the job's own way (a flag, a client's Cancel) and then joins it here. The destructor joins, so
// a thread never outlives its owner unless Release lets it go on purpose.
class CWorkerThread {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    ~CWorkerThread();

    // Runs `job` on a new thread; a thread still owned is joined first.
    void Start(std::function<void()> job);
    // Started and not yet joined or released (its job may have returned already).
    bool IsRunning() const { return m_thread.joinable(); }
    // Waits at most `timeout` for the job to return; true when it has (or nothing runs).
    bool WaitFor(std::chrono::milliseconds timeout) const;
    void Join();
    // Lets a job that did not end within its grace end on its own: it must then own everything
    // it touches, as the process may end under it.
    void Release();

private:
    std::future<void> m_done;
    std::thread m_thread;
};
