// The manager's first start-up steps, run as the real program by a user without root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ChildProcess.h"
#include "platform/NamedMutex.h"
#include "platform/Prefix.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 4243;  // no account needed: setpriv takes the number

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct StartResult {
    int status = -1;
    std::string output;  // what the program showed: without a window system, its debugger output
};

// Starts the manager as kUser, outside every administrators' group. Its log stays unwritten: the
// drive map that places the program's folder is root's.
StartResult StartWithoutRoot(const std::string& name) {
    const fs::path output = fs::path(std::getenv("KESTROVA_TEST_ROOT")) / (name + ".out");
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string id = std::to_string(kUser);
    const pid_t pid =
        SpawnProgram({FindProgram("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups",
                      KESTROVA_MANAGER_PATH},
                     {.stdoutFd = fd, .stderrFd = fd, .dieWithParent = false, .environment = {}});
    close(fd);
    StartResult run;
    if (pid > 0) run.status = WaitProgram(pid, 20000).value_or(-1);
    run.output = ReadFile(output);
    return run;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the test starts the manager as another user";
        ASSERT_FALSE(FindProgram("setpriv").empty());
        // The temporary machine is root's alone; the user must reach the prefix in it.
        for (const fs::path& folder : {m_root, m_root / "c"}) chmod(folder.c_str(), 0755);
        PrefixFolder();
    }
    const fs::path m_root = std::getenv("KESTROVA_TEST_ROOT");
};

const std::string kAdministratorBox =
    "Morvane保险箱 V1.2: Morvane文件保险箱的运行要求当前用户要具有管理员权限\n"
    "请切换到管理员之后再尝试运行";

// Before root ever made the lock, and after: either way the user learns why it cannot run.
TEST_F(StartupTest, StartWithoutRootShowsTheAdministratorMessage) {
    for (const bool lockMade : {false, true}) {
        SCOPED_TRACE(lockMade ? "lock made by root" : "no lock yet");
        if (lockMade) {
            CNamedMutex made;
            ASSERT_EQ(made.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
        }
        const StartResult run = StartWithoutRoot(lockMade ? "lock-made" : "no-lock");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find(kAdministratorBox), std::string::npos) << run.output;
    }
}

// The checks run in the order mutex, administrator: a second copy started by a user without
// rights is told that another instance runs.
TEST_F(StartupTest, StartWithoutRootWhileAnInstanceRunsSaysSo) {
    CNamedMutex running;
    ASSERT_EQ(running.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
    const StartResult run = StartWithoutRoot("second");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("文件保险箱已经有一个实例启动了"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kAdministratorBox), std::string::npos);
}

}  // namespace
