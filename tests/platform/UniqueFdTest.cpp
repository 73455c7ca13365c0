/*
 * Tests that CUniqueFd closes each descriptor exactly once. A moved-from owner is empty, move
 * assignment closes the descriptor held before, self-move keeps the descriptor open, and leaving
 * the scope closes it. Release hands the descriptor back without closing it, and Reset closes it
 * while leaving errno as it was.
 */
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// F_GETFD fails with -1 only for a descriptor that is not open.
bool IsOpenDescriptor(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

TEST(UniqueFd, ClosesEachDescriptorOnceWhoeverOwnsIt) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int reader = ends[0], writer = ends[1];
    {
        CUniqueFd first(reader);
        CUniqueFd second(std::move(first));
        EXPECT_FALSE(first.IsOpen());
        EXPECT_EQ(second.Get(), reader);

        CUniqueFd third(writer);
        third = std::move(second);  // closes the writer it held, takes the reader
        EXPECT_FALSE(IsOpenDescriptor(writer));
        EXPECT_TRUE(IsOpenDescriptor(reader));
        EXPECT_EQ(third.Get(), reader);
        // Moving onto itself must not close the descriptor it holds.
        third = std::move(third);
        EXPECT_TRUE(IsOpenDescriptor(reader));
    }
    EXPECT_FALSE(IsOpenDescriptor(reader));
}

TEST(UniqueFd, ReleaseKeepsTheDescriptorAndResetKeepsErrno) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CUniqueFd owner(fd);
    EXPECT_EQ(owner.Release(), fd);
    EXPECT_TRUE(IsOpenDescriptor(fd));

    owner.Reset(fd);
    // errno is set just before Reset so any change by the close shows.
    errno = ENOSPC;
    owner.Reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(IsOpenDescriptor(fd));
}
