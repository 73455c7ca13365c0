#include "platform/UniqueHandle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> g_closed;

uint32_t CloseRecorded(int* handle) {
    g_closed.push_back(*handle);
    return 0;
}

using CRecordedHandle = CUniqueHandle<int*, CloseRecorded>;

}  // namespace

// Every handle is closed exactly once, whichever way ownership ends or moves.
TEST(UniqueHandleTest, ClosesEachHandleExactlyOnce) {
    int a = 1, b = 2, c = 3, d = 4;
    g_closed.clear();
    {
        CRecordedHandle owner(&a);
        CRecordedHandle other(std::move(owner));
        EXPECT_FALSE(owner.IsOpen());
        *other.Receive() = &b;  // a is closed before the opening call writes b
        EXPECT_EQ(g_closed, std::vector<int>{1});
        CRecordedHandle third(&c);
        other = std::move(third);  // b goes
        EXPECT_EQ(other.Get(), &c);
        CRecordedHandle released(&d);
        EXPECT_EQ(released.Release(), &d);  // d is the caller's now
    }
    EXPECT_EQ(g_closed, (std::vector<int>{1, 2, 3}));
}
