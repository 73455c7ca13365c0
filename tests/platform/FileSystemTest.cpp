/*
 * Tests the Windows-path file calls against a host folder: each test makes or inspects files under
 * the folder named by KESTROVA_C_DRIVE with std::filesystem, then reaches the same files through
 * the matching C: path. Calls report Windows error codes such as kErrorFileNotFound, with 0 for
 * success. All tests share that one folder.
 */
#include "platform/FileSystem.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HostFiles.h"
#include "platform/Prefix.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// Read from the environment on every call, so each test resolves C: to the same host folder.
fs::path CDrive() {
    return fs::path(getenv("KESTROVA_C_DRIVE"));
}

}  // namespace

TEST(FileSystem, FolderAndFileExistence) {
    fs::create_directories(CDrive() / "data/sub");
    WriteHostFile(CDrive() / "data/file.kva", "x");

    EXPECT_TRUE(FileExists(u"C:\\data\\file.kva"));
    EXPECT_FALSE(FileExists(u"C:\\data\\sub"));
    EXPECT_FALSE(FileExists(u"C:\\data\\missing.kva"));
    // A trailing backslash after a file name no longer names the file.
    EXPECT_FALSE(FileExists(u"C:\\data\\file.kva\\"));

    // The drive letter matches in either case, only a backslash separates, and Q: and a digit
    // drive resolve to nothing.
    struct Case {
        std::u16string path;
        bool exists;
    } cases[] = {
        {u"C:", true},
        {u"c:\\", true},
        {u"C:/", false},
        {u"Q:", false},
        {u"1:", false},
        {u"C:\\data", true},
        {u"C:\\data\\", true},
        {u"C:\\data\\sub", true},
        {u"C:\\data\\file.kva", false},
        {u"C:\\nothing", false},
        // Only one trailing backslash goes; "C:" with two is a four-character path.
        {u"C:\\data\\\\", false},
        {u"C:\\\\", false},
    };
    for (const auto& c : cases) {
        // The message narrows each UTF-16 unit to a char, which is enough for these ASCII paths.
        EXPECT_EQ(FolderExists(c.path), c.exists) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(FileSystem, CreateFolderTreeMakesEveryMissingLevelOnce) {
    EXPECT_TRUE(CreateFolderTree(u"C:\\a\\b\\c"));
    EXPECT_TRUE(fs::is_directory(CDrive() / "a/b/c"));
    // The result is true only when a level was made: c exists already despite the trailing
    // backslash, while d under the existing a\b is new.
    EXPECT_FALSE(CreateFolderTree(u"C:\\a\\b\\c\\"));  // exists already
    EXPECT_TRUE(CreateFolderTree(u"C:\\a\\b\\d\\"));
    EXPECT_FALSE(CreateFolderTree(u"Q:\\x"));
}

TEST(FileSystem, FileHandleReportsWindowsErrors) {
    CFileHandle file;
    EXPECT_EQ(file.Open(u"C:\\missing.bin", FileAccess::Read, FileDisposition::OpenExisting),
              kErrorFileNotFound);
    EXPECT_EQ(file.Open(u"C:\\no\\folder\\x.bin", FileAccess::Write, FileDisposition::CreateAlways),
              kErrorPathNotFound);
    // The 0600 given here must reach the host file exactly, as the stat below checks.
    ASSERT_EQ(file.Open(u"C:\\secret.bin", FileAccess::ReadWrite, FileDisposition::CreateNew, 0600),
              0u);
    EXPECT_TRUE(file.Created());
    struct stat st;
    ASSERT_EQ(stat((CDrive() / "secret.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A length past 4 GiB and a write at an offset leave a sparse file of that exact length.
    ASSERT_EQ(file.SetLength(5ull << 30), 0u);
    size_t done = 0;
    ASSERT_EQ(file.WriteAt(448, "check", 5, done), 0u);
    // 5 << 30 is 5368709120 bytes, past 32 bits; writing 5 bytes at offset 448 must not change
    // that length.
    uint64_t length = 0;
    ASSERT_EQ(file.GetLength(length), 0u);
    EXPECT_EQ(length, 5ull << 30);
    char back[5];
    // done receives the count actually read, so the comparison uses it rather than the buffer
    // size.
    ASSERT_EQ(file.ReadAt(448, back, 5, done), 0u);
    EXPECT_EQ(std::string(back, done), "check");
    file.Close();

    CFileHandle second;
    EXPECT_EQ(second.Open(u"C:\\secret.bin", FileAccess::Write, FileDisposition::CreateNew),
              kErrorFileExists);
    // OpenAlways opens the existing file, so Created() reports false.
    EXPECT_EQ(second.Open(u"C:\\secret.bin", FileAccess::Read, FileDisposition::OpenAlways), 0u);
    EXPECT_FALSE(second.Created());
    fs::remove(CDrive() / "secret.bin");
}

TEST(FileSystem, CopyMoveAndDelete) {
    WriteHostFile(CDrive() / "drv.sys", "driver");
    // The copy must carry these host permissions as well as the content.
    fs::permissions(CDrive() / "drv.sys", fs::perms(0755));
    EXPECT_EQ(CopyFileNoOverwrite(u"C:\\drv.sys", u"C:\\copy.sys"), 0u);
    EXPECT_EQ(ReadHostFile(CDrive() / "copy.sys"), "driver");
    EXPECT_EQ(fs::status(CDrive() / "copy.sys").permissions(), fs::perms(0755));
    WriteHostFile(CDrive() / "drv.sys", "newer");
    // The refused copy leaves the earlier "driver" content in place.
    EXPECT_EQ(CopyFileNoOverwrite(u"C:\\drv.sys", u"C:\\copy.sys"), kErrorFileExists);
    EXPECT_EQ(ReadHostFile(CDrive() / "copy.sys"), "driver");

    // The target is overwritten and the source name disappears.
    EXPECT_EQ(MoveFileReplace(u"C:\\drv.sys", u"C:\\copy.sys"), 0u);
    EXPECT_EQ(ReadHostFile(CDrive() / "copy.sys"), "newer");
    EXPECT_FALSE(fs::exists(CDrive() / "drv.sys"));
    EXPECT_EQ(RemoveFile(u"C:\\copy.sys"), 0u);
    EXPECT_EQ(RemoveFile(u"C:\\copy.sys"), kErrorFileNotFound);
}

TEST(FileSystem, AtomicReplacementLeavesOldOrNewAndNoLeftovers) {
    fs::create_directories(CDrive() / "cfg");
    ASSERT_EQ(ReplaceFileContent(u"C:\\cfg\\a.xml", "old"), 0u);
    {
        CAtomicFileWriter writer;
        // Begin takes a host path, not a C: path.
        ASSERT_EQ(writer.Begin((CDrive() / "cfg/a.xml").string()), 0u);
        ASSERT_EQ(writer.Write("half", 4), 0u);
        // Destroyed without Commit: as if the program died before the rename.
    }
    // A writer dropped before Commit leaves the old content untouched.
    EXPECT_EQ(ReadHostFile(CDrive() / "cfg/a.xml"), "old");
    ASSERT_EQ(ReplaceFileContent(u"C:\\cfg\\a.xml", "new"), 0u);
    EXPECT_EQ(ReadHostFile(CDrive() / "cfg/a.xml"), "new");
    // Counting the entries in cfg shows that no temporary file is left beside a.xml.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(CDrive() / "cfg")) ++entries;
    EXPECT_EQ(entries, 1u);
}
