#pragma once

#include <chrono>
#include <thread>

// Asks `condition` every `interval` until it holds or `limit` has passed; its last answer. For
// tests that wait on another process (a daemon, a window manager), where no event can be awaited.
template <class Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(interval)) {
        if (condition()) return true;
    }
    return condition();
}
