#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Decrypted sectors ahead of a sequential reader: two windows, filled in turn by one worker.
// A write drops whatever it overlaps before it returns, so a read never sees older data than
// the last completed write.
class CReadAhead {
public:
    // Reads and decrypts count sectors from first on into out; 0 or a negative errno.
    using Fill = std::function<int(uint64_t first, size_t count, uint8_t* out)>;

    CReadAhead() = default;
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;
    ~CReadAhead() { Stop(); }

    void Start(uint64_t sectors, Fill fill);
    // Ends the worker and wipes the windows, which hold plaintext.
    void Stop();

    // Copies sectors first..last into out when a window holds them all (waiting for its fill),
    // and schedules the next windows after a few sequential reads.
    bool Read(uint64_t first, uint64_t last, uint8_t* out);
    // Forgets sectors first..last; called after they were written.
    void Drop(uint64_t first, uint64_t last);

private:
    enum class WindowState { Empty, Queued, Filling, Ready };
    struct Window {
        uint64_t first = 0;
        size_t count = 0;
        WindowState state = WindowState::Empty;
        bool stale = false;  // written to while filling: thrown away when done
        std::vector<uint8_t> data;
        bool Holds(uint64_t from, uint64_t to) const {
            return state != WindowState::Empty && from >= first && to < first + count;
        }
    };
    // Called with m_mutex held after a sequential read that ended before sector next.
    void Schedule(uint64_t next);
    void Worker();

    uint64_t m_sectors = 0;
    Fill m_fill;
    std::mutex m_mutex;
    std::condition_variable m_queued;  // to the worker: work or stop
    std::condition_variable m_done;    // to readers: a window is done
    std::array<Window, 2> m_windows;
    uint64_t m_nextExpected = UINT64_MAX;
    uint32_t m_sequentialRun = 0;
    bool m_stop = false;
    std::thread m_thread;
};
