#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

// The owner waits for the job within a bound, joins it, and never lets it outlive the owner.
TEST(WorkerThreadTest, WaitsWithinItsBoundAndJoins) {
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    CWorkerThread thread;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.WaitFor(0ms));  // nothing runs
    thread.Start([&] {
        while (!release) std::this_thread::sleep_for(1ms);
        ended = true;
    });
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.WaitFor(20ms));
    release = true;
    EXPECT_TRUE(thread.WaitFor(10s));
    EXPECT_TRUE(thread.IsRunning());  // ended, but joined only by Join
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(ended);
}

TEST(WorkerThreadTest, DestructorAndRestartJoinTheJobBefore) {
    std::atomic<int> finished{0};
    auto slowJob = [&] {
        std::this_thread::sleep_for(50ms);
        ++finished;
    };
    {
        CWorkerThread thread;
        thread.Start(slowJob);
        thread.Start(slowJob);  // joins the first
        EXPECT_EQ(finished, 1);
    }
    EXPECT_EQ(finished, 2);
}

// A released job ends on its own with what it owns.
TEST(WorkerThreadTest, ReleasedJobEndsOnItsOwn) {
    auto owned = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<std::atomic<bool>> watch = owned;
    {
        CWorkerThread thread;
        thread.Start([owned] {
            std::this_thread::sleep_for(50ms);
            *owned = true;
        });
        thread.Release();
        EXPECT_FALSE(thread.IsRunning());
    }
    owned.reset();
    for (int i = 0; i < 1000 && !watch.expired(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watch.expired());
}
