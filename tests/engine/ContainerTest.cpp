#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "HostFiles.h"
#include "TestDrives.h"
#include "engine/CheckBlock.h"
#include "engine/ContainerFile.h"
#include "engine/OpenFileInfo.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"

namespace {

// The message block MD5 itself would compress for a short text: with the padding and the
// length, one compression of it is the real digest, which pins down every round constant.
std::string PaddedBlock(const std::string& text) {
    std::string block(64, '\0');
    std::memcpy(block.data(), text.data(), text.size());
    block[text.size()] = char(0x80);
    const uint64_t bits = uint64_t(text.size()) * 8;
    for (int i = 0; i < 8; ++i) block[56 + i] = char(bits >> (8 * i));
    return block;
}

}  // namespace

TEST(CheckHalf, IsOneCompressionOfTheZeroFilledBlock) {
    struct Case {
        std::string input;
        const char* expected;
    } cases[] = {
        {"abc", "8d79d3ef90251767c77913a4bc7ba7e3"},
        {PaddedBlock(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {PaddedBlock("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {PaddedBlock(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65"},
        // Only the first 64 bytes count.
        {PaddedBlock("abc") + "tail", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckHalf(c.input), c.expected) << c.input.size();
    // An empty password gives the all-zero block.
    EXPECT_EQ(CheckHalf(""), CheckHalf(std::string(64, '\0')));
}

TEST(CheckBlock, IsTheKeyTagHalfThenThePasswordHalf) {
    const CheckBlock block = ComputeCheckBlock("Morvane", "secret");
    EXPECT_EQ(std::string(block.data(), 32), CheckHalf("Morvane"));
    EXPECT_EQ(std::string(block.data() + 32, 32), CheckHalf("secret"));
}

TEST(ContainerFile, NewContainerHoldsOnlyTheCheckBlock) {
    SafeBox box;
    box.path = u"C:\\boxes\\eight.kva";
    box.sizeMB = 8;
    box.password = u"密码pw";
    ASSERT_TRUE(CreateFolderTree(u"C:\\boxes"));
    ASSERT_TRUE(CreateContainerFile(box));

    const std::string host = HostOf(box.path);
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string bytes = ReadHostFile(host);
    ASSERT_EQ(bytes.size(), 8388608u);
    const CheckBlock expected = ComputeCheckBlock("Morvane", ToAnsi(u"密码pw"));
    EXPECT_EQ(bytes.substr(448, 64), std::string(expected.data(), 64));
    for (char c : bytes.substr(448, 64)) EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c));
    EXPECT_EQ(bytes.find_first_not_of('\0'), 448u);
    EXPECT_EQ(bytes.find_first_not_of('\0', 512), std::string::npos);
    EXPECT_EQ(GetContainerSizeMB(box.path), 8u);
}

// A container holds its whole size on the host from its creation: a host that fills up later
// cannot take the box's writes away. Where the size is not there, the creation fails and
// leaves nothing behind.
TEST(ContainerFile, ReservesItsWholeSizeOrIsNotCreated) {
    const CSmallHostDisk host("c/small", 48);
    ASSERT_TRUE(host.Mounted());
    struct Case {
        uint32_t sizeMB;
        bool created;
    } cases[] = {{8, true}, {64, false}, {16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeMB);
        SafeBox box;
        box.path = u"C:\\small\\box" + TextFromUtf8(std::to_string(c.sizeMB)) + u".kva";
        box.sizeMB = c.sizeMB;
        EXPECT_EQ(CreateContainerFile(box), c.created);
        struct stat st;
        if (!c.created) {
            EXPECT_NE(stat(HostOf(box.path).c_str(), &st), 0) << "a half-made container stays";
            continue;
        }
        ASSERT_EQ(stat(HostOf(box.path).c_str(), &st), 0);
        EXPECT_EQ(uint64_t(st.st_size), uint64_t{c.sizeMB} << 20);
        EXPECT_GE(uint64_t(st.st_blocks) * 512, uint64_t{c.sizeMB} << 20);
        EXPECT_EQ(GetContainerSizeMB(box.path), c.sizeMB);
    }
}

// Whatever is at the path may be another box's container: it is never replaced, truncated or
// followed into.
TEST(ContainerFile, NeverReplacesWhatIsThere) {
    namespace fs = std::filesystem;
    const fs::path folder = HostOf(u"C:\\");
    const std::string old(3 * 1048576, 'x');
    WriteHostFile(folder / "old.kva", old);
    chmod((folder / "old.kva").c_str(), 0666);
    fs::create_symlink(folder / "old.kva", folder / "link.kva");
    fs::create_symlink(folder / "gone.kva", folder / "dangling.kva");
    fs::create_directory(folder / "folder.kva");
    for (const char16_t* name : {u"old", u"link", u"dangling", u"folder"}) {
        SafeBox box;
        box.path = u"C:\\" + std::u16string(name) + u".kva";
        box.sizeMB = 8;
        EXPECT_FALSE(CreateContainerFile(box)) << Utf8FromText(name);
    }
    EXPECT_EQ(ReadHostFile(folder / "old.kva"), old);
    struct stat st;
    ASSERT_EQ(stat((folder / "old.kva").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_FALSE(fs::exists(folder / "gone.kva"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.kva"));
    EXPECT_TRUE(fs::is_empty(folder / "folder.kva"));
}

// Only what is recognisably a container is removed, through the folder it was found in: a link
// in its place, a folder on its way that is a link, a FIFO or any other file stays, unopened
// where it is not a regular file.
TEST(ContainerFile, DeleteRemovesOnlyARecognisableContainer) {
    namespace fs = std::filesystem;
    const fs::path folder = HostOf(u"C:\\delete");
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "swapped");
    SafeBox box;
    box.sizeMB = 8;
    for (const char16_t* path : {u"C:\\delete\\box.kva", u"C:\\delete\\real\\box.kva"}) {
        box.path = path;
        ASSERT_TRUE(CreateContainerFile(box));
    }
    WriteHostFile(folder / "zeros.kva", std::string(1048576, '\0'));
    MakeForeignContainers(folder, folder / "real" / "box.kva");

    EXPECT_TRUE(IsKestrovaContainer(u"C:\\delete\\box.kva"));
    COpenWatch watch(folder);
    for (const char16_t* path :
         {u"C:\\delete\\swapped\\box.kva", u"C:\\delete\\link.kva", u"C:\\delete\\fifo.kva",
          u"C:\\delete\\null.kva", u"C:\\delete\\zeros.kva", u"C:\\delete\\missing.kva",
          u"C:\\delete\\real"}) {
        EXPECT_FALSE(IsKestrovaContainer(path)) << Utf8FromText(path);
        EXPECT_FALSE(DeleteContainerFile(path)) << Utf8FromText(path);
    }
    const std::string opened = watch.Opened();
    for (const char* name : {"link.kva", "fifo.kva", "null.kva"})
        EXPECT_EQ(opened.find(name), std::string::npos) << opened;
    for (const char* name : {"real/box.kva", "link.kva", "fifo.kva", "null.kva", "zeros.kva"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << name;

    EXPECT_TRUE(DeleteContainerFile(u"C:\\delete\\box.kva"));
    EXPECT_FALSE(fs::exists(folder / "box.kva"));
}

// A container whose first sector is damaged is still one while the driver's backup copy of it
// is whole: it opens from there, so it may be appended and deleted too.
TEST(ContainerFile, DamagedFirstSectorWithAWholeBackupIsStillAContainer) {
    std::string sealed(kHeaderCopySize, '\0');
    std::memcpy(sealed.data(), kDriverHeaderMagic, sizeof kDriverHeaderMagic);
    sealed[kDriverHeaderVersionOffset] = char(kDriverHeaderVersion);
    sealed[kDriverHeaderKdfOffset] = char(kDriverHeaderKdfScrypt);
    std::memset(sealed.data() + 100, 0x5a, 64);  // salt, key: anything
    const CheckBlock check = ComputeCheckBlock("Morvane", "pw");
    std::memcpy(sealed.data() + kCheckBlockOffset, check.data(), check.size());
    const std::string garbage(kHeaderCopySize, 'g');
    const std::string blankWithCheck =
        std::string(kCheckBlockOffset, '\0') + std::string(check.begin(), check.end());
    struct Case {
        const char* what;
        std::string primary;  // empty: as created
        std::string backup;   // empty: none
        bool expected;
    };
    const Case cases[] = {
        {"as created", "", "", true},
        {"sealed, both copies", sealed, sealed, true},
        {"first sector garbled, backup whole", garbage, sealed, true},
        {"first sector zeroed, backup whole", std::string(kHeaderCopySize, '\0'), sealed, true},
        {"first sector garbled, no backup", garbage, "", false},
        {"first sector garbled, backup blank", garbage, blankWithCheck, false},
        {"both garbled", garbage, garbage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SafeBox box;
        box.path = u"C:\recognised.kva";
        box.sizeMB = 8;
        box.password = u"pw";
        (void)RemoveFile(box.path);
        ASSERT_TRUE(CreateContainerFile(box));
        CFileHandle file;
        ASSERT_EQ(file.Open(box.path, FileAccess::ReadWrite, FileDisposition::OpenExisting), 0u);
        size_t done = 0;
        if (!c.primary.empty()) {
            ASSERT_EQ(file.WriteAt(0, c.primary.data(), c.primary.size(), done), 0u);
        }
        if (!c.backup.empty()) {
            ASSERT_EQ(file.WriteAt(kBackupHeaderOffset, c.backup.data(), c.backup.size(), done),
                      0u);
        }
        file.Close();
        EXPECT_EQ(IsKestrovaContainer(box.path), c.expected);
    }
}

TEST(ContainerFile, FailsInAMissingFolder) {
    SafeBox box;
    box.path = u"C:\\no such folder\\a.kva";
    box.sizeMB = 8;
    EXPECT_FALSE(CreateContainerFile(box));
}

TEST(ContainerFile, SizeIsMeasuredInWholeMegabytes) {
    const std::string host = HostOf(u"C:\\measure.kva");
    std::ofstream{host};
    struct Case {
        uint64_t length;
        uint32_t mb;
    } cases[] = {{0, 0}, {1048575, 0}, {8388609, 8}, {4294967296ull, 4096}};
    for (const auto& c : cases) {
        std::filesystem::resize_file(host, 0);
        std::filesystem::resize_file(host, c.length);
        EXPECT_EQ(GetContainerSizeMB(u"C:\\measure.kva"), c.mb) << c.length;
    }
    EXPECT_EQ(GetContainerSizeMB(u"C:\\missing.kva"), 0u);

    // Only a regular file reached without a final link is measured: a FIFO would block the
    // caller, and nothing here is opened at all.
    MakeForeignContainers(HostOf(u"C:\\"), host);
    COpenWatch watch(HostOf(u"C:\\"));
    for (const char16_t* path : {u"C:\\link.kva", u"C:\\fifo.kva", u"C:\\null.kva"})
        EXPECT_EQ(GetContainerSizeMB(path), 0u) << Utf8FromText(path);
    EXPECT_EQ(watch.Opened(), "");
}

TEST(OpenFileInfo, CarriesTheKeyFieldsSizeAndName) {
    const std::u16string password(32, u'p');
    const auto info =
        BuildOpenFileInfo(u"Morvane", password, 8ull * 1048576 * 1024, u"C:\\B\\a.kva");
    const std::string name = "\\??\\C:\\B\\a.kva";
    ASSERT_EQ(info.size(), name.size() + 79);
    std::string expected(info.size(), '\0');
    std::memcpy(expected.data(), "Morvane", 7);
    std::memset(expected.data() + 32, 'p', 32);  // fills the field, no terminator
    const uint64_t size = 8ull << 30;
    std::memcpy(expected.data() + 64, &size, 8);
    expected[74] = char(name.size());
    std::memcpy(expected.data() + 76, name.data(), name.size());
    EXPECT_EQ(std::string(info.begin(), info.end()), expected);
}

TEST(OpenFileInfo, LongKeyTextsAreCutAtACharacterBoundary) {
    // 11 Chinese characters are 33 bytes: the password field takes 10 of them (30 bytes).
    const std::u16string password(11, u'密');
    const std::u16string tag(11, u'钥');
    const auto info = BuildOpenFileInfo(tag, password, 0, u"C:\\a.kva");
    const std::string field(info.begin() + 32, info.begin() + 64);
    EXPECT_EQ(field, ToAnsi(std::u16string(10, u'密')) + std::string(2, '\0'));
    // The key tag keeps its terminator: 31 bytes at most, so also 10 characters.
    EXPECT_EQ(std::string(info.begin(), info.begin() + 32),
              ToAnsi(std::u16string(10, u'钥')) + std::string(2, '\0'));
    EXPECT_EQ(info[64], 0);  // nothing spilled into the size
}
