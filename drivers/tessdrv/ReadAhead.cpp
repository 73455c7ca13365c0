#include "ReadAhead.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "SectorCipher.h"

namespace {

// One window: large enough that its fill costs few system calls, small enough that a random
// read pattern wastes little work.
constexpr size_t kWindowSectors = 256;
constexpr uint32_t kAheadAfterReads = 2;

}  // namespace

void CReadAhead::Start(uint64_t sectors, Fill fill) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sectors = sectors;
    m_fill = std::move(fill);
    for (Window& w : m_windows) {
        w = Window{};
        w.data.resize(kWindowSectors * kSectorSize);
    }
    m_nextExpected = UINT64_MAX;
    m_sequentialRun = 0;
    m_stop = false;
    m_thread = std::thread([this] { Worker(); });
}

void CReadAhead::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_queued.notify_all();
    if (m_thread.joinable()) m_thread.join();
    for (Window& w : m_windows) {
        if (!w.data.empty()) OPENSSL_cleanse(w.data.data(), w.data.size());
        w = Window{};
    }
    m_fill = nullptr;
}

void CReadAhead::Worker() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Window* next = nullptr;
        m_queued.wait(lock, [&] {
            if (m_stop) return true;
            next = nullptr;
            for (Window& w : m_windows) {
                if (w.state == WindowState::Queued && (!next || w.first < next->first)) next = &w;
            }
            return next != nullptr;
        });
        if (m_stop) return;
        next->state = WindowState::Filling;
        next->stale = false;
        const uint64_t first = next->first;
        const size_t count = next->count;
        uint8_t* data = next->data.data();
        lock.unlock();
        // The window is this thread's alone while it is filling.
        const int rc = m_fill(first, count, data);
        lock.lock();
        next->state = rc == 0 && !next->stale ? WindowState::Ready : WindowState::Empty;
        m_done.notify_all();
    }
}

bool CReadAhead::Read(uint64_t first, uint64_t last, uint8_t* out) {
    std::unique_lock<std::mutex> lock(m_mutex);
    bool copied = false;
    for (Window& w : m_windows) {
        if (!w.Holds(first, last)) continue;
        m_done.wait(lock, [&] {
            return !w.Holds(first, last) ||
                   (w.state != WindowState::Queued && w.state != WindowState::Filling);
        });
        if (w.Holds(first, last) && w.state == WindowState::Ready) {
            std::memcpy(out, w.data.data() + (first - w.first) * kSectorSize,
                        (last - first + 1) * kSectorSize);
            copied = true;
        }
        break;
    }
    // A few reads in a row before the worker starts: mkntfs and ntfs-3g's metadata reads
    // touch neighbouring sectors now and then, and a window decrypted for nothing costs time.
    m_sequentialRun = first == m_nextExpected ? m_sequentialRun + 1 : 0;
    m_nextExpected = last + 1;
    if (m_sequentialRun >= kAheadAfterReads) Schedule(last + 1);
    return copied;
}

void CReadAhead::Schedule(uint64_t next) {
    const uint64_t sectors = m_sectors;
    if (next >= sectors) return;
    // Wanted: the window from next on and the one right after it.
    uint64_t wanted[2] = {next, next + std::min<uint64_t>(kWindowSectors, sectors - next)};
    for (const Window& w : m_windows) {
        if (w.Holds(next, next)) wanted[1] = w.first + w.count;
    }
    auto isWanted = [&](const Window& w) {
        return w.Holds(wanted[0], wanted[0]) || w.Holds(wanted[1], wanted[1]);
    };
    bool queued = false;
    for (const uint64_t start : wanted) {
        if (start >= sectors || std::any_of(m_windows.begin(), m_windows.end(),
                                            [&](const Window& w) { return w.Holds(start, start); }))
            continue;
        for (Window& w : m_windows) {
            // A filling window is the worker's until it is done.
            if (w.state == WindowState::Filling || isWanted(w)) continue;
            w.first = start;
            w.count = static_cast<size_t>(std::min<uint64_t>(kWindowSectors, sectors - start));
            w.state = WindowState::Queued;
            w.stale = false;
            queued = true;
            break;
        }
    }
    if (queued) m_queued.notify_all();
}

void CReadAhead::Drop(uint64_t first, uint64_t last) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool dequeued = false;
    for (Window& w : m_windows) {
        if (w.state == WindowState::Empty || last < w.first || first >= w.first + w.count) continue;
        if (w.state == WindowState::Filling) {
            w.stale = true;  // it may have read the container before the write reached it
        } else {
            dequeued = dequeued || w.state == WindowState::Queued;
            w.state = WindowState::Empty;
        }
    }
    // Only a reader waiting for a queued window needs to hear of it; waking anyone on every
    // write would cost a context switch per write.
    if (dequeued) m_done.notify_all();
}
