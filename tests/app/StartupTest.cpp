// The manager's first start-up steps, run as the real program by other persons than root, each
// with a home and a prefix of their own.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OtherPerson.h"
#include "platform/ChildProcess.h"
#include "platform/NamedMutex.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 4243;  // no account needed: setpriv takes the number
constexpr uid_t kOtherUser = 4244;

const std::string kAdministratorBox =
    "Morvane保险箱 V1.2: Morvane文件保险箱的运行要求当前用户要具有管理员权限\n"
    "请切换到管理员之后再尝试运行";
const std::string kSecondInstance = "文件保险箱已经有一个实例启动了";
// What stops a start that passed every check: without a window system it ends there.
const std::string kPassedEveryCheck = "no window system";

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The manager's start as root, on root's test prefix.
COtherPerson::Ended StartAsRoot() {
    const fs::path output = fs::path(std::getenv("KESTROVA_TEST_ROOT")) / "root.out";
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = SpawnProgram({KESTROVA_MANAGER_PATH}, {.stdoutFd = fd, .stderrFd = fd});
    close(fd);
    COtherPerson::Ended run;
    if (pid > 0) run.status = WaitProgram(pid, 20000).value_or(-1);
    run.output = ReadFile(output);
    return run;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    WaitProgram(pid);
}

// Starts the manager as the person where it stays: on a window nobody sees, showing the
// administrator message. Its pid once it holds its lock, else -1.
pid_t StartAndStay(const COtherPerson& person) {
    const pid_t pid = person.Start({KESTROVA_MANAGER_PATH}, {"QT_QPA_PLATFORM=offscreen"});
    const fs::path lock = person.Prefix() / "locks" / "QelKestrova_Mutex.lock";
    for (int i = 0; pid > 0 && i < 400; ++i) {
        const int probe = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0;
        if (probe >= 0) close(probe);
        if (held) return pid;
        usleep(50000);
    }
    Stop(pid);
    return -1;
}

// The abstract socket name by which earlier versions held a start without root of `user` on
// `prefix`; anyone on the machine may bind any such name.
std::string EarlierAbstractName(const fs::path& prefix, uid_t user) {
    uint64_t mark = 0xcbf29ce484222325ull;
    for (const unsigned char c : prefix.string()) mark = (mark ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(mark));
    return "@kestrova-mutex/" + std::string(hex) + "/QelKestrova_Mutex/" + std::to_string(user);
}

// A process of `user` that binds and listens on the abstract name until it is killed.
pid_t SquatAs(uid_t user, const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        const auto address = MakeUnixSocketAddress(name);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
            setresuid(user, user, user) != 0 || !address ||
            bind(s, address->Get(), address->length) != 0 || listen(s, 4) != 0) {
            _exit(1);
        }
        [[maybe_unused]] const ssize_t sent = write(ready[1], "b", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char bound = 0;
    const bool ok = read(ready[0], &bound, 1) == 1;
    close(ready[0]);
    if (!ok) {
        Stop(pid);
        return -1;
    }
    return pid;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the test starts the manager as other persons";
        ASSERT_FALSE(FindProgram("setpriv").empty());
        PrefixFolder();
        // Without a window system every message reaches the output, and the program ends.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    }
};

// Outside the administrators' group a person learns why the manager cannot run, whether or not
// root's manager runs meanwhile: root's instance is root's own.
TEST_F(StartupTest, StartOutsideTheAdministratorsShowsTheAdministratorMessage) {
    const COtherPerson person(kUser);
    for (const bool rootRuns : {false, true}) {
        SCOPED_TRACE(rootRuns ? "root's manager runs" : "no manager runs");
        CNamedMutex root;
        if (rootRuns) {
            ASSERT_EQ(root.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
        }
        const auto run = person.Run({KESTROVA_MANAGER_PATH});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find(kAdministratorBox), std::string::npos) << run.output;
    }
}

// A person's second start is told that their first runs, whatever another person did to the
// abstract name earlier versions held: another person's start, and root's, are not.
TEST_F(StartupTest, ASecondStartOfTheSamePersonIsToldAboutTheFirst) {
    const COtherPerson person(kUser);
    const COtherPerson other(kOtherUser);
    // The other person squats the name by which earlier versions held kUser's start.
    const pid_t squat = SquatAs(kOtherUser, EarlierAbstractName(person.Prefix(), kUser));
    ASSERT_GT(squat, 0);

    const pid_t first = StartAndStay(person);
    const auto second = person.Run({KESTROVA_MANAGER_PATH});
    const auto another = other.Run({KESTROVA_MANAGER_PATH});
    const auto root = StartAsRoot();
    Stop(first);
    Stop(squat);
    ASSERT_GT(first, 0) << "the first start never held its lock";
    EXPECT_NE(second.output.find(kSecondInstance), std::string::npos) << second.output;
    EXPECT_NE(another.output.find(kAdministratorBox), std::string::npos) << another.output;
    EXPECT_EQ(root.output.find(kSecondInstance), std::string::npos) << root.output;
    EXPECT_NE(root.output.find(kPassedEveryCheck), std::string::npos) << root.output;
    // Once the first has ended, the next start passes the mutex again.
    EXPECT_NE(person.Run({KESTROVA_MANAGER_PATH}).output.find(kAdministratorBox),
              std::string::npos);
}

// Whatever a person does with the files of root's lock, root's manager starts: here a person
// holds the lock file that older versions left for everyone to open.
TEST_F(StartupTest, NoPersonCanStopRootsManager) {
    const COtherPerson person(kUser);
    const fs::path oldLock = PrefixFolder() / "locks" / "QelKestrova_Mutex";
    close(open(oldLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    chmod(oldLock.c_str(), 0644);
    const pid_t holder = person.Start({FindProgram("flock"), "--shared", "--no-fork",
                                       oldLock.string(), FindProgram("sleep"), "60"});
    ASSERT_GT(holder, 0);
    const int probe = open(oldLock.c_str(), O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < 200 && flock(probe, LOCK_EX | LOCK_NB) == 0; ++i) {
        flock(probe, LOCK_UN);
        usleep(50000);
    }
    close(probe);
    // Nor can they make root's lock.
    const auto made = person.Run(
        {FindProgram("touch"), (PrefixFolder() / "locks" / "QelKestrova_Mutex.lock").string()});

    const auto run = StartAsRoot();
    Stop(holder);
    EXPECT_NE(made.status, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find(kSecondInstance), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(kPassedEveryCheck), std::string::npos) << run.output;
}

// Everything a person's start writes (prefix, lock, log) lies in their own folder: nothing in
// root's test machine, with the administrators' group or without.
TEST_F(StartupTest, APersonsStartWritesOnlyBelowTheirOwnFolder) {
    const COtherPerson administrator(kUser, {COtherPerson::AdministratorsGroup()});
    const COtherPerson person(kOtherUser);
    EXPECT_NE(administrator.Run({KESTROVA_MANAGER_PATH}).output.find(kPassedEveryCheck),
              std::string::npos);
    EXPECT_NE(person.Run({KESTROVA_MANAGER_PATH}).output.find(kAdministratorBox),
              std::string::npos);

    for (const COtherPerson* who : {&administrator, &person}) {
        SCOPED_TRACE(who->Uid());
        EXPECT_TRUE(fs::exists(who->Prefix() / "locks" / "QelKestrova_Mutex.lock"));
        EXPECT_TRUE(fs::exists(who->StateFolder() / "kestrova/log/log.log"));
        std::vector<std::string> outside;
        const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
        for (auto it = fs::recursive_directory_iterator(top); it != fs::end(it); ++it) {
            struct stat st;
            if (lstat(it->path().c_str(), &st) != 0 || st.st_uid != who->Uid()) continue;
            const fs::path relative = it->path().lexically_relative(who->Folder());
            if (relative.empty() || *relative.begin() == "..") outside.push_back(it->path());
        }
        EXPECT_EQ(outside, std::vector<std::string>{});
    }
}

}  // namespace
