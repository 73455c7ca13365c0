// The prefix's folders get the same modes whoever makes them first. Every case makes its prefix
// in a child of its own, because a process makes its prefix once: this program never makes one.
#include "platform/Prefix.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/AccessToken.h"

namespace fs = std::filesystem;

namespace {

// Makes the prefix at `prefix` as a process with this umask does on its first use.
void MakePrefixInChild(const fs::path& prefix, mode_t mask) {
    const pid_t child = fork();
    if (child == 0) {
        umask(mask);
        setenv("KESTROVA_PREFIX", prefix.c_str(), 1);
        PrefixFolder();
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
}

struct ExpectedFolder {
    const char* name;
    mode_t mode;
    bool administrators;
};

// The way to a box's volume is the administrators'; the drive map, registry and services are
// root's; the system folder and the locks are everyone's to reach.
constexpr ExpectedFolder kExpected[] = {
    {".", 0755, false},        {"dosdevices", 0700, false},
    {"System32", 0755, false}, {"System32/DRIVERS", 0755, false},
    {"Device", 0750, true},    {"Device/tessdrv", 0750, true},
    {"registry", 0700, false}, {"services", 0700, false},
    {"locks", 0755, false},
};

void ExpectFixedModes(const fs::path& prefix) {
    const gid_t administrators = AdministratorsGroupId().value_or(0);
    for (const auto& folder : kExpected) {
        SCOPED_TRACE(folder.name);
        struct stat st;
        ASSERT_EQ(lstat((prefix / folder.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, folder.mode);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, folder.administrators ? administrators : 0u);
    }
}

class PrefixTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(geteuid(), 0u) << "the prefix's owners need root"; }
    const fs::path m_root = std::getenv("KESTROVA_TEST_ROOT");
};

// The manager runs with the usual umask, the driver daemon with 077.
TEST_F(PrefixTest, FoldersGetFixedModesWhateverTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        const fs::path prefix = m_root / ("prefix-" + std::to_string(mask));
        MakePrefixInChild(prefix, mask);
        ExpectFixedModes(prefix);
    }
}

// A prefix an earlier version made with other modes is brought to the fixed ones; a link in
// place of a folder is not followed.
TEST_F(PrefixTest, ExistingFoldersAreBroughtToTheirModesAndLinksAreNotFollowed) {
    const fs::path prefix = m_root / "earlier";
    const fs::path outside = m_root / "outside";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(outside);
    chmod(prefix.c_str(), 0700);
    chmod((prefix / "dosdevices").c_str(), 0777);
    chmod(outside.c_str(), 0711);
    fs::create_directory_symlink(outside, prefix / "registry");
    MakePrefixInChild(prefix, 077);
    struct stat st;
    ASSERT_EQ(stat(prefix.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((prefix / "dosdevices").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0711u);
}

}  // namespace
