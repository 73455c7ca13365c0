#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/WinError.h"

using namespace std::chrono_literals;

// A second holder waits until the first lock is dropped (flock locks are per open file, so two
// objects in one process exclude each other as two processes do).
TEST(FileLockTest, ASecondLockWaitsForTheFirst) {
    const std::filesystem::path path =
        std::filesystem::path(std::getenv("KESTROVA_TEST_ROOT")) / "test.lock";
    std::optional<CFileLock> first(std::in_place);
    ASSERT_EQ(first->Lock(path), 0u);
    std::atomic<bool> taken{false};
    std::thread second([&] {
        CFileLock lock;
        EXPECT_EQ(lock.Lock(path), 0u);
        taken = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(taken);
    first.reset();
    second.join();
    EXPECT_TRUE(taken);
}

TEST(FileLockTest, AMissingFolderIsTheOpeningsError) {
    CFileLock lock;
    EXPECT_EQ(lock.Lock("/nonexistent-folder/x.lock", CFileLock::Fallback::ReadOnly),
              kErrorFileNotFound);
}
