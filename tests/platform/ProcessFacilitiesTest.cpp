#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/AccessToken.h"
#include "platform/NamedMutex.h"
#include "platform/OsVersion.h"
#include "platform/Prefix.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"

namespace {

// Runs Create in a forked child and reports what it got there.
CNamedMutex::Result CreateInChild(const char16_t* name) {
    const pid_t child = fork();
    if (child == 0) {
        CNamedMutex mutex;
        _exit(static_cast<int>(mutex.Create(name)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<CNamedMutex::Result>(WEXITSTATUS(status));
}

// Numbers without accounts: the kernel needs none.
constexpr uid_t kUser = 4243;
constexpr uid_t kOtherUser = 4244;

// A forked child that becomes `user` (0 stays root), runs `step` and reports its result, then
// keeps what it holds until the object goes.
class CChild {
public:
    CChild(uid_t user, const std::function<int()>& step) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            if (user != 0 && (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
                              setresuid(user, user, user) != 0)) {
                _exit(1);
            }
            const char result = static_cast<char>(step());
            [[maybe_unused]] const ssize_t sent = write(ready[1], &result, 1);
            char done;
            [[maybe_unused]] const ssize_t m_read = read(release[0], &done, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release.Reset(release[1]);
        char result = -1;
        if (read(ready[0], &result, 1) == 1) m_result = result;
        close(ready[0]);
    }
    ~CChild() {
        m_release.Reset();
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    int Result() const { return m_result; }

private:
    pid_t m_pid = -1;
    CUniqueFd m_release;
    int m_result = -1;
};

CNamedMutex::Result CreateAs(uid_t user) {
    CChild child(user, [] {
        CNamedMutex mutex;
        return static_cast<int>(mutex.Create(u"QelKestrova_Mutex"));
    });
    return static_cast<CNamedMutex::Result>(child.Result());
}

// Makes the test's prefix reachable for other users, as a real prefix below /var/lib is.
void OpenTheWayToThePrefix() {
    namespace fs = std::filesystem;
    const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
    for (fs::path p = PrefixFolder() / "locks"; p.string().rfind(top.string(), 0) == 0;
         p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    }
}

}  // namespace

TEST(NamedMutex, ASecondProcessIsRefusedWhileTheFirstHoldsIt) {
    CNamedMutex first;
    ASSERT_EQ(first.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
    EXPECT_EQ(CreateInChild(u"QelKestrova_Mutex"), CNamedMutex::Result::AlreadyExists);
    EXPECT_EQ(CreateInChild(u"Another_Mutex"), CNamedMutex::Result::Created);
    first.Close();
    EXPECT_EQ(CreateInChild(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
}

TEST(NamedMutex, AChildProgramDoesNotInheritIt) {
    CNamedMutex first;
    ASSERT_EQ(first.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
    // A program started while the mutex is held must not keep it alive after the holder lets go.
    ASSERT_EQ(system("sleep 3 >/dev/null 2>&1 &"), 0);
    first.Close();
    CNamedMutex again;
    EXPECT_EQ(again.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
}

// What a user can do against root's instance: hold the lock file of older versions, try to make
// the lock or a socket beside it. None of it holds, fakes or blocks it.
TEST(NamedMutex, NoOtherUserCanHoldFakeOrBlockRootsInstance) {
    OpenTheWayToThePrefix();
    const std::filesystem::path locks = PrefixFolder() / "locks";
    // An older version left its lock for everyone to open, and root's socket beside the lock.
    const CUniqueFd old(open((locks / "QelKestrova_Mutex").c_str(), O_RDWR | O_CREAT, 0644));
    ASSERT_TRUE(old.IsOpen());
    fchmod(old.Get(), 0644);
    const CUniqueFd oldSocket(
        open((locks / "QelKestrova_Mutex.socket").c_str(), O_RDWR | O_CREAT, 0600));

    CChild attacker(kUser, [&] {
        const int held = open((locks / "QelKestrova_Mutex").c_str(), O_RDONLY);
        if (held < 0 || flock(held, LOCK_EX | LOCK_NB) != 0) return 1;
        if (open((locks / "QelKestrova_Mutex.lock").c_str(), O_RDWR | O_CREAT, 0666) >= 0) return 2;
        return 0;
    });
    ASSERT_EQ(attacker.Result(), 0);

    CNamedMutex root;
    ASSERT_EQ(root.Create(u"QelKestrova_Mutex"), CNamedMutex::Result::Created);
    struct stat st;
    ASSERT_EQ(stat((locks / "QelKestrova_Mutex.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(locks / "QelKestrova_Mutex"));
    EXPECT_FALSE(std::filesystem::exists(locks / "QelKestrova_Mutex.socket"));
    // The user cannot reach root's lock at all.
    CChild reader(kUser, [&] {
        return open((locks / "QelKestrova_Mutex.lock").c_str(), O_RDONLY) < 0 ? 0 : 1;
    });
    EXPECT_EQ(reader.Result(), 0);
}

// The lock lies only in a folder that the person owns and nobody else may write: the prefix's
// locks folder when it is theirs (root's, here, for root), else their session's runtime folder.
TEST(NamedMutex, OnlyAFolderOfThePersonsOwnHoldsTheLock) {
    OpenTheWayToThePrefix();
    namespace fs = std::filesystem;
    const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
    const auto makeFolder = [](const fs::path& folder, uid_t owner, mode_t mode) {
        fs::create_directories(folder);
        return chown(folder.c_str(), owner, owner) == 0 && chmod(folder.c_str(), mode) == 0;
    };
    ASSERT_TRUE(makeFolder(top / "run-own", kUser, 0700));
    ASSERT_TRUE(makeFolder(top / "run-open", kUser, 0777));
    ASSERT_TRUE(makeFolder(top / "run-roots", 0, 0755));
    fs::create_directory_symlink(top / "run-own", top / "run-link");
    struct Case {
        const char* runtime;  // XDG_RUNTIME_DIR of kUser's start; null: unset
        CNamedMutex::Result result;
    } cases[] = {
        {nullptr, CNamedMutex::Result::Failed},  // root's prefix is not the user's
        {"run-own", CNamedMutex::Result::Created},  {"run-open", CNamedMutex::Result::Failed},
        {"run-roots", CNamedMutex::Result::Failed}, {"run-link", CNamedMutex::Result::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
        const std::string runtime = c.runtime ? (top / c.runtime).string() : std::string();
        CChild start(kUser, [&] {
            runtime.empty() ? unsetenv("XDG_RUNTIME_DIR")
                            : setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            static CNamedMutex mutex;  // held until the child ends
            return static_cast<int>(mutex.Create(u"QelKestrova_Mutex"));
        });
        EXPECT_EQ(start.Result(), static_cast<int>(c.result));
        if (c.result != CNamedMutex::Result::Created) continue;
        struct stat st;
        ASSERT_EQ(stat((top / c.runtime / "QelKestrova_Mutex.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUser);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Held by that start: the same person's second is refused, root's own is not.
        CChild second(kUser, [&] {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            CNamedMutex mutex;
            return static_cast<int>(mutex.Create(u"QelKestrova_Mutex"));
        });
        EXPECT_EQ(second.Result(), static_cast<int>(CNamedMutex::Result::AlreadyExists));
        EXPECT_EQ(CreateAs(0), CNamedMutex::Result::Created);
    }
}

TEST(AccessToken, SidTexts) {
    struct Case {
        Sid sid;
        std::u16string text;
    } cases[] = {
        {MakeSid(5, {32, 544}), u"S-1-5-32-544"},
        {MakeSid(22, {2, 1000}), u"S-1-22-2-1000"},
        {MakeSid(0xFFFFFFFFull, {4294967295u}), u"S-1-4294967295-4294967295"},
        {MakeSid(0x0000010000000005ull, {1}), u"S-1-0x010000000005-1"},
        {MakeSid(0xABCDEF012345ull, {}), u"S-1-0xabcdef012345"},
    };
    for (const auto& c : cases) {
        std::u16string text;
        ASSERT_TRUE(SidToText(c.sid, text));
        EXPECT_EQ(text, c.text);
    }
    Sid bad = MakeSid(5, {});
    bad.revision = 2;
    std::u16string text;
    EXPECT_FALSE(SidToText(bad, text));
    EXPECT_FALSE(SidToText(MakeSid(5, std::vector<uint32_t>(16, 1)), text));
}

TEST(AccessToken, RootCarriesTheAdministratorsGroup) {
    std::vector<Sid> groups;
    ASSERT_TRUE(QueryTokenGroups(groups));
    bool administrator = false;
    for (const auto& sid : groups) {
        std::u16string text;
        ASSERT_TRUE(SidToText(sid, text));
        administrator = administrator || text == kAdministratorsSidText;
    }
    EXPECT_EQ(administrator, geteuid() == 0);

    SetTokenGroupsOverride(std::vector<Sid>{MakeSid(22, {2, 1000})});
    ASSERT_TRUE(QueryTokenGroups(groups));
    EXPECT_EQ(groups.size(), 1u);
    SetTokenGroupsOverride(std::nullopt);
}

TEST(OsVersion, ReportsNtAndCanBeMadeToReportAnotherSystem) {
    OsVersionInfo info;
    ASSERT_TRUE(QueryOsVersion(info));
    EXPECT_EQ(info.platformId, kPlatformWin32Nt);
    EXPECT_GT(info.majorVersion, 4u);

    setenv("KESTROVA_OS_VERSION", "2.4.0", 1);
    ASSERT_TRUE(QueryOsVersion(info));
    EXPECT_EQ(info.majorVersion, 4u);
    setenv("KESTROVA_OS_VERSION", "1.4.10", 1);
    ASSERT_TRUE(QueryOsVersion(info));
    EXPECT_EQ(info.platformId, 1u);
    setenv("KESTROVA_OS_VERSION", "fail", 1);
    EXPECT_FALSE(QueryOsVersion(info));
    unsetenv("KESTROVA_OS_VERSION");
}

TEST(WinError, TextsHaveNoLineEndsAndUnknownCodesHaveNone) {
    EXPECT_EQ(SystemErrorText(5), u"拒绝访问。");
    EXPECT_EQ(SystemErrorText(1073), u"指定的服务已存在。");
    EXPECT_EQ(SystemErrorText(0xDEADBEEF), u"");
}
