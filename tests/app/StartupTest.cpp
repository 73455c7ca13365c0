// The manager's first start-up steps, run as the real program by a user without root.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/NamedMutex.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"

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

std::vector<std::string> AsUser(uid_t user, std::vector<std::string> argv) {
    const std::string id = std::to_string(user);
    argv.insert(argv.begin(),
                {FindProgram("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
}

StartResult Start(const std::string& name, const std::vector<std::string>& argv) {
    const fs::path output = fs::path(std::getenv("KESTROVA_TEST_ROOT")) / (name + ".out");
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = SpawnProgram(
        argv, {.stdoutFd = fd, .stderrFd = fd, .dieWithParent = false, .environment = {}});
    close(fd);
    StartResult run;
    if (pid > 0) run.status = WaitProgram(pid, 20000).value_or(-1);
    run.output = ReadFile(output);
    return run;
}

// Starts the manager as kUser, outside every administrators' group. Its log stays unwritten: the
// drive map that places the program's folder is root's.
StartResult StartWithoutRoot(const std::string& name, uid_t user = kUser) {
    return Start(name, AsUser(user, {KESTROVA_MANAGER_PATH}));
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the test starts the manager as another user";
        ASSERT_FALSE(FindProgram("setpriv").empty());
        // The temporary machine is root's alone; the user must reach the prefix in it.
        for (const fs::path& folder : {m_root, m_root / "c"}) chmod(folder.c_str(), 0755);
        PrefixFolder();
        // Without a window system every message reaches the output, and the program ends.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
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

// Whatever a user does with the files of the manager's lock, root's manager starts: here a user
// holds the lock file that older versions left for everyone to open.
TEST_F(StartupTest, NoUserCanStopRootsManager) {
    const fs::path oldLock = PrefixFolder() / "locks" / "QelKestrova_Mutex";
    close(open(oldLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    chmod(oldLock.c_str(), 0644);
    const pid_t holder = SpawnProgram(AsUser(kUser, {FindProgram("flock"), "--shared", "--no-fork",
                                                     oldLock.string(), FindProgram("sleep"), "60"}),
                                      {.dieWithParent = true});
    ASSERT_GT(holder, 0);
    const int probe = open(oldLock.c_str(), O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < 200 && flock(probe, LOCK_EX | LOCK_NB) == 0; ++i) {
        flock(probe, LOCK_UN);
        usleep(50000);
    }
    close(probe);

    const StartResult run = Start("root", {KESTROVA_MANAGER_PATH});
    kill(holder, SIGKILL);
    WaitProgram(holder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("文件保险箱已经有一个实例启动了"), std::string::npos) << run.output;
    // It got past every check: what stops it here is only the missing window system.
    EXPECT_NE(run.output.find("no window system"), std::string::npos) << run.output;
}

// A user's second start is told that the first runs, another user's start is not; neither can
// run, so the first one waits at the administrator message, on a window nobody sees.
TEST_F(StartupTest, ASecondStartOfTheSameUserIsToldAboutTheFirst) {
    const pid_t first =
        SpawnProgram(AsUser(kUser, {KESTROVA_MANAGER_PATH}),
                     {.dieWithParent = true, .environment = {"QT_QPA_PLATFORM=offscreen"}});
    ASSERT_GT(first, 0);
    const auto held =
        MakeUnixSocketAddress(CNamedMutex::UserMutexAddress(u"QelKestrova_Mutex", kUser));
    bool holds = false;
    for (int i = 0; i < 400 && !holds; ++i) {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        holds = connect(s, held->Get(), held->length) == 0;
        close(s);
        if (!holds) usleep(50000);
    }
    const StartResult second = StartWithoutRoot("second-of-user");
    const StartResult other = StartWithoutRoot("other-user", kUser + 1);
    kill(first, SIGKILL);
    WaitProgram(first);
    ASSERT_TRUE(holds);
    EXPECT_NE(second.output.find("文件保险箱已经有一个实例启动了"), std::string::npos)
        << second.output;
    EXPECT_NE(other.output.find(kAdministratorBox), std::string::npos) << other.output;
}

}  // namespace
