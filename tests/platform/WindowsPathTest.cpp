#include "platform/WindowsPath.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

class WindowsPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cDrive = fs::path(getenv("KESTROVA_C_DRIVE"));
        m_dDrive = fs::path(getenv("KESTROVA_TEST_ROOT")) / "d-drive";
        fs::create_directories(m_dDrive / "boxes");
        (void)RemoveDrive(u'D');  // one left by an earlier case, if any
        ASSERT_EQ(DefineDrive(u'D', m_dDrive), 0u);
    }
    void TearDown() override { (void)RemoveDrive(u'D'); }  // cleanup

    // Fails the check but still returns the string, empty or partial, when translation fails.
    std::string Host(std::u16string_view windows) {
        std::string host;
        EXPECT_EQ(WindowsToHost(windows, host), 0u) << Utf8FromText(windows);
        return host;
    }

    fs::path m_cDrive, m_dDrive;
};

TEST_F(WindowsPathTest, TestMachinesDriveCIsATemporaryFolderNeverTheRoot) {
    ASSERT_TRUE(DriveTarget(u'C'));
    // Drive letters match without case.
    EXPECT_EQ(*DriveTarget(u'c'), m_cDrive.lexically_normal());
    EXPECT_NE(*DriveTarget(u'C'), fs::path("/"));
}

TEST_F(WindowsPathTest, TranslatesBothWaysOnTwoDrives) {
    struct Case {
        std::u16string windows;
        fs::path host;
    } cases[] = {
        {u"C:\\home\\me\\a.kva", m_cDrive / "home/me/a.kva"},
        {u"c:/home/me", m_cDrive / "home/me"},
        {u"D:\\boxes\\保险箱.kva", m_dDrive / "boxes/保险箱.kva"},
        {u"D:\\boxes\\..\\..\\..\\x", m_dDrive / "x"},  // never above the drive's root
        {u"D:\\.\\boxes\\\\y", m_dDrive / "boxes/y"},
        {u"\\??\\D:\\boxes\\z.kva", m_dDrive / "boxes/z.kva"},
        {u"\\\\?\\C:\\a", m_cDrive / "a"},
        {u"D:", m_dDrive},
    };
    // Both sides are normalised so that separator and "." differences do not count.
    for (const auto& c : cases) {
        EXPECT_EQ(fs::path(Host(c.windows)).lexically_normal(), c.host.lexically_normal())
            << Utf8FromText(c.windows);
    }
    EXPECT_EQ(HostToWindows((m_cDrive / "home/me").string()), u"C:\\home\\me");
    // A drive's own root maps to "C:\\" with a trailing backslash; a host path outside every drive
    // maps to an empty string.
    EXPECT_EQ(HostToWindows(m_cDrive.string()), u"C:\\");
    EXPECT_EQ(HostToWindows((m_dDrive / "boxes/保险箱.kva").string()), u"D:\\boxes\\保险箱.kva");
    EXPECT_EQ(HostToWindows("/nowhere/near"), u"");
}

TEST_F(WindowsPathTest, TheDeepestDriveWinsAndDevicesShowTheirVolume) {
    const fs::path inner = m_cDrive / "mnt/inner";
    fs::create_directories(inner);
    ASSERT_EQ(DefineDrive(u'F', inner), 0u);
    // The inner folder also lies under drive C, and the deeper drive F wins.
    EXPECT_EQ(HostToWindows((inner / "x").string()), u"F:\\x");

    const fs::path device = DeviceRootFolder() / "tessdrv" / "tessdrv4";
    ASSERT_EQ(DefineDrive(u'E', device), 0u);
    // A drive defined on a device folder maps its paths into that folder's "volume" subfolder, and
    // translating back drops "volume" again.
    EXPECT_EQ(fs::path(Host(u"E:\\docs\\a.txt")), device / "volume/docs/a.txt");
    EXPECT_EQ(HostToWindows((device / "volume/docs").string()), u"E:\\docs");
    (void)RemoveDrive(u'E');  // cleanup: a letter already gone is fine
    (void)RemoveDrive(u'F');
}

TEST_F(WindowsPathTest, RefusesLongPathsAndUndefinedDrives) {
    std::string host;
    // "C:\\" plus 256 characters is 259, still accepted; one more gives the excess-range error.
    const std::u16string longest = u"C:\\" + std::u16string(256, u'a');  // 259 characters
    EXPECT_EQ(WindowsToHost(longest, host), 0u);
    EXPECT_EQ(WindowsToHost(longest + u"a", host), kErrorFilenameExcedRange);
    // An undefined drive, a relative path and a server share all give path-not-found.
    EXPECT_EQ(WindowsToHost(u"Q:\\x", host), kErrorPathNotFound);
    EXPECT_EQ(WindowsToHost(u"relative\\x", host), kErrorPathNotFound);
    EXPECT_EQ(WindowsToHost(u"\\\\server\\share", host), kErrorPathNotFound);
}

TEST_F(WindowsPathTest, ExpandsAppdataAndOtherNamesWithoutCase) {
    // The test environment points XDG_CONFIG_HOME at home/.config on drive C.
    const std::u16string appdata = HostToWindows(getenv("XDG_CONFIG_HOME"));
    ASSERT_EQ(appdata, u"C:\\home\\.config");
    EXPECT_EQ(ExpandEnvironmentText(u"%appdata%\\Morvane\\kestrova.xml"),
              u"C:\\home\\.config\\Morvane\\kestrova.xml");
    EXPECT_EQ(ExpandEnvironmentText(u"%APPDATA%"), appdata);
    setenv("KESTROVA_SAMPLE", "值", 1);
    EXPECT_EQ(ExpandEnvironmentText(u"[%kestrova_sample%]"), u"[值]");
    // Unknown names and a lone '%' stay as written.
    EXPECT_EQ(ExpandEnvironmentText(u"%NO_SUCH_NAME% 100%"), u"%NO_SUCH_NAME% 100%");

    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ExpandEnvironmentText(u"%appdata%"), u"C:\\home\\.config");
    // Restores the value the other tests expect.
    setenv("XDG_CONFIG_HOME", (m_cDrive / "home/.config").c_str(), 1);
}

TEST_F(WindowsPathTest, SystemAndProgramFolders) {
    EXPECT_EQ(GetSystemFolder(), u"C:\\prefix\\System32");
    EXPECT_TRUE(fs::is_directory(SystemFolderHost() / "DRIVERS"));
    EXPECT_EQ(GetAppFolder(), u"C:\\app");

    struct Case {
        std::u16string module, folder;
    } cases[] = {
        {u"C:\\Program Files\\Qel\\kestrova.exe", u"C:\\Program Files\\Qel"},
        {u"C:\\src\\Debug\\kestrova.exe", u"C:\\src"},
        {u"C:\\src\\RELEASE\\kestrova.exe", u"C:\\src"},
        {u"C:\\src\\ReleaseNotes\\kestrova.exe", u"C:\\src\\ReleaseNotes"},
        {u"C:\\kestrova.exe", u"C:"},
    };
    // Drops the file name, and then a last folder named exactly Debug or Release in any case.
    // "ReleaseNotes" stays, and a module at the root leaves "C:" without a backslash.
    for (const auto& c : cases) {
        EXPECT_EQ(AppFolderFromModulePath(c.module), c.folder) << Utf8FromText(c.module);
    }
}
