#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/AccessToken.h"
#include "platform/NamedMutex.h"
#include "platform/OsVersion.h"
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
