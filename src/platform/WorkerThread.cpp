/*
 * Owns at most one thread: Start joins any earlier one, runs the job and fulfils a promise that
 * WaitFor polls, while Join or Release ends ownership by joining or detaching.
 */
#include "platform/WorkerThread.h"

#include <utility>

CWorkerThread::~CWorkerThread() {
    Join();
}

void CWorkerThread::Start(std::function<void()> job) {
    Join();
    std::promise<void> done;
    m_done = done.get_future();
    m_thread = std::thread([job = std::move(job), done = std::move(done)]() mutable {
        job();
        done.set_value();
    });
}

bool CWorkerThread::WaitFor(std::chrono::milliseconds timeout) const {
    if (!m_thread.joinable()) return true;
    return m_done.wait_for(timeout) == std::future_status::ready;
}

void CWorkerThread::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CWorkerThread::Release() {
    if (m_thread.joinable()) m_thread.detach();
}
