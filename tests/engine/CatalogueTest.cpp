/*
 * Exercises SafeBoxCatalogue, the name-keyed list of at most four safe boxes, together with the
 * settings stored beside them in an XML file under the application data folder. Tests build
 * catalogue files with BoxXml and CatalogueXml, write them through host paths from HostOf, and
 * check what Load keeps, what Save writes and which refusals reach the message box recorder. Other
 * tests cover the size and type limits Load enforces, whole-file replacement when a save is
 * killed, probing open boxes through fake drivers on drive letters, and use of one catalogue from
 * two threads, including while a message box is up.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "FakeTessdrv.h"
#include "HostFiles.h"
#include "MessageBoxRecorder.h"
#include "engine/CatalogueFile.h"
#include "engine/DriveLetters.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/DeviceControl.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/WindowsPath.h"

namespace {

// Builds one box element. The element name can be changed, and size and driver are passed as raw
// text, so malformed values can be fed to Load.
std::string BoxXml(const std::string& name, const std::string& path, const std::string& size = "8",
                   const std::string& driver = "0", const std::string& element = "kestrova") {
    return "<" + element + "><name>" + name + "</name><size>" + size + "</size><driver>" + driver +
           "</driver><path>" + path + "</path><description>d " + name + "</description></" +
           element + ">";
}

// Wraps box elements in the Root and kv_list layout that Load reads, after default settings that
// tests read back as 1, 2 and the boxes folder.
std::string CatalogueXml(const std::string& boxes,
                         const std::string& settings =
                             "<LoadOnStart>1</LoadOnStart><UpgradeMode>2</UpgradeMode>"
                             "<DefaultDataPath>C:\\boxes</DefaultDataPath>") {
    return "<Root><kv_list>" + settings + boxes + "</kv_list></Root>";
}

// Each box is 8 MB with its container at C:\boxes\<name>.kva. For names a to f that file exists
// from SetUp, which matters where Load drops boxes whose container is missing.
SafeBox MakeBox(const std::u16string& name, const std::u16string& password = u"pw") {
    SafeBox box;
    box.name = name;
    box.sizeMB = 8;
    box.path = u"C:\\boxes\\" + name + u".kva";
    box.description = u"说明 " + name;
    box.password = password;
    return box;
}

class CatalogueTest : public ::testing::Test {
protected:
    // Writes the six containers a.kva to f.kva with the content "x", and keeps the host path of
    // the catalogue file so tests can read, replace or delete it directly.
    void SetUp() override {
        CreateFolderTree(u"C:\\boxes");
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            WriteHostFile(HostOf(u"C:\\boxes\\" + TextFromUtf8(name) + u".kva"), "x");
        fileHost = HostOf(catalogue.CatalogueFilePath());
    }
    // Only the catalogue file is removed, so each test starts with none on disk; the next SetUp
    // rewrites the containers.
    void TearDown() override { std::filesystem::remove(fileHost); }

    // Returns the names in the order Boxes returns them, which the tests compare as key order.
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (const auto& box : catalogue.Boxes()) names.push_back(box.name);
        return names;
    }

    SafeBoxCatalogue catalogue;
    std::string fileHost;
    // Collects the message boxes the catalogue asks for; tests compare its list before and after a
    // call.
    CMessageBoxRecorder messages;
};

}  // namespace

// The path is the expanded %appdata% folder plus a fixed subfolder and file name. Building the
// catalogue leaves that subfolder in place, and the global catalogue uses the same path.
TEST_F(CatalogueTest, FileLiesInTheApplicationDataFolder) {
    EXPECT_EQ(catalogue.CatalogueFilePath(),
              ExpandEnvironmentText(u"%appdata%") + u"\\Morvane\\kestrova.xml");
    EXPECT_TRUE(FolderExists(ExpandEnvironmentText(u"%appdata%\\Morvane")));
    EXPECT_EQ(g_catalogue.CatalogueFilePath(), catalogue.CatalogueFilePath());
}

TEST_F(CatalogueTest, AddNewRefusalsComeInOrderWithTheExtendedBox) {
    const std::u16string tooLong(33, u'x');
    struct Case {
        size_t boxesBefore;
        std::u16string name;
        std::u16string password;
        const char16_t* message;
    } cases[] = {
        {4, u"a", tooLong, u"文件保险箱的密码超过32位!"},
        {4, u"a", u"pw", u"文件保险箱个数已经达到最大限制\n无法再增加新的保险箱!"},
        {1, u"a", u"pw", u"已经有同名的保险箱存在\n请更换一个新的保险箱名字!"},
    };
    // Each case gets a fresh catalogue on the same file, filled by Import. The cases show that an
    // over-long password is reported before a full list, and a full list before a duplicate name:
    // the second case names a, which already exists, yet gets the full message.
    for (const auto& c : cases) {
        SafeBoxCatalogue fresh(catalogue.CatalogueFilePath());
        const char16_t* names[] = {u"a", u"b", u"c", u"d"};
        for (size_t i = 0; i < c.boxesBefore; ++i) ASSERT_TRUE(fresh.Import(MakeBox(names[i])));
        // The file's bytes are compared before and after, so a refused AddNew must not rewrite the
        // file.
        const std::string before = ReadHostFile(fileHost);
        const size_t shownBefore = messages.Shown().size();
        EXPECT_FALSE(fresh.AddNew(MakeBox(c.name, c.password)));
        const auto shown = messages.Shown();
        // Each refusal shows exactly one message, in the extended box with no owner, the product
        // title and an error icon.
        ASSERT_EQ(shown.size(), shownBefore + 1);
        EXPECT_EQ(shown.back().text, c.message);
        EXPECT_EQ(shown.back().kind, MessageBoxKind::Extended);
        EXPECT_EQ(shown.back().owner, nullptr);
        EXPECT_EQ(shown.back().caption, kProductTitle);
        EXPECT_EQ(shown.back().style, kMbIconError | kMbOk);
        EXPECT_EQ(fresh.Count(), c.boxesBefore);
        EXPECT_EQ(ReadHostFile(fileHost), before);
    }
    // Exactly 32 bytes are accepted.
    EXPECT_TRUE(catalogue.AddNew(MakeBox(u"x", std::u16string(32, u'p'))));
    // Eleven three-byte characters are only 11 code units but make 33 bytes, one over the key
    // field.
    EXPECT_FALSE(catalogue.AddNew(MakeBox(u"y", std::u16string(11, u'密'))));
}

// A new password is measured as the driver's key field takes it: the bytes of its ANSI text.
TEST(FitsKeyField, CountsTheBytesTheDriverTakes) {
    const std::u16string emoji = u"\U0001F510";  // 4 bytes in 2 code units
    // Here '密' counts as 3 bytes, the surrogate pair as 4 and a lone surrogate as 1. The limits
    // therefore fall at 10 × 3 + 1 + 1 = 32 and 4 + 28 = 32, and one more byte on either fails.
    const struct {
        const char* what;
        std::u16string password;
        bool fits;
    } cases[] = {
        {"32 ASCII", std::u16string(32, u'p'), true},
        {"33 ASCII", std::u16string(33, u'p'), false},
        {"10 Chinese, 30 bytes", std::u16string(10, u'密'), true},
        {"11 Chinese, 33 bytes", std::u16string(11, u'密'), false},
        {"an emoji and 28 ASCII, 32 bytes", emoji + std::u16string(28, u'p'), true},
        {"an emoji and 29 ASCII, 33 bytes", emoji + std::u16string(29, u'p'), false},
        {"an unpaired surrogate is '?', 1 byte", std::u16string(10, u'密') + u'\xD800' + u'p',
         true},
        {"and 2 after 30", std::u16string(10, u'密') + u'\xD800' + u"pp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitsKeyField(c.password), c.fits);
    }
}

// The fixture's catalogue is filled to its limit of four with Import. The recorder then holds one
// refusal from it and one from the second catalogue, because both report through the same
// recorder.
TEST_F(CatalogueTest, ImportRefusalsUseThePlainBox) {
    for (const char16_t* name : {u"a", u"b", u"c", u"d"})
        ASSERT_TRUE(catalogue.Import(MakeBox(name)));
    EXPECT_TRUE(catalogue.IsFull());
    EXPECT_FALSE(catalogue.Import(MakeBox(u"a")));  // full comes before the duplicate
    SafeBoxCatalogue one(catalogue.CatalogueFilePath());
    ASSERT_TRUE(one.Import(MakeBox(u"a")));
    EXPECT_FALSE(one.Import(MakeBox(u"a")));
    const auto shown = messages.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, u"已经达到文件保险箱的最大个数,无法再导入新的保险箱!");
    EXPECT_EQ(shown[1].text, u"同名的保险箱已经存在，请更改保险箱名字");
    // Import refusals use the plain box with no caption and a zero style, unlike AddNew's extended
    // error box.
    for (const auto& s : shown) {
        EXPECT_EQ(s.kind, MessageBoxKind::Plain);
        EXPECT_EQ(s.owner, nullptr);
        EXPECT_EQ(s.caption, u"");
        EXPECT_EQ(s.style, 0u);
    }
}

// The password is dropped from both the stored record and the file. AddNew also marks the box
// valid and not mounted, sets its key tag, and creates the container at C:\boxes\new.kva, which
// SetUp did not make.
TEST_F(CatalogueTest, AddNewStoresARecordWithoutItsPassword) {
    ASSERT_TRUE(catalogue.AddNew(MakeBox(u"new", u"secret")));
    SafeBox stored;
    ASSERT_TRUE(catalogue.Find(u"new", stored));
    EXPECT_EQ(stored.password, u"");
    EXPECT_EQ(stored.valid, 1);
    EXPECT_EQ(stored.mounted, 0);
    EXPECT_EQ(stored.keyTag, u"Morvane");
    EXPECT_TRUE(FileExists(stored.path));
    EXPECT_EQ(ReadHostFile(fileHost).find("secret"), std::string::npos);
    EXPECT_NE(ReadHostFile(fileHost).find("<name>new</name>"), std::string::npos);
    EXPECT_TRUE(messages.Shown().empty());
}

// No container made: in a missing folder, or over a file that is there (another box's
// container, say), which stays as it was.
TEST_F(CatalogueTest, AddNewWithoutAContainerChangesNothing) {
    // One path lies in a folder that does not exist; the other names a.kva from SetUp. Both are
    // refused without a message, and the catalogue file is never created.
    for (const char16_t* path : {u"C:\\missing folder\\new.kva", u"C:\\boxes\\a.kva"}) {
        SafeBox box = MakeBox(u"new");
        box.path = path;
        EXPECT_FALSE(catalogue.AddNew(box)) << Utf8FromText(path);
    }
    EXPECT_EQ(catalogue.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(fileHost));
    // a.kva still holds the "x" that SetUp wrote, so AddNew did not write over an existing file.
    EXPECT_EQ(ReadHostFile(HostOf(u"C:\\boxes\\a.kva")), "x");
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(CatalogueTest, FailedSaveKeepsTheChangeInMemory) {
    // The catalogue file's folder does not exist, so every save fails. The in-memory change still
    // takes effect, and false only reports the failed write.
    SafeBoxCatalogue unwritable(u"C:\\no folder\\kestrova.xml");
    EXPECT_FALSE(unwritable.Import(MakeBox(u"a")));
    SafeBox found;
    EXPECT_TRUE(unwritable.Find(u"a", found));
    found.description = u"changed";
    EXPECT_FALSE(unwritable.Update(found));
    ASSERT_TRUE(unwritable.Find(u"a", found));
    EXPECT_EQ(found.description, u"changed");
    EXPECT_FALSE(unwritable.Remove(u"a"));
    // Remove also returns false here, yet the box is gone from memory.
    EXPECT_EQ(unwritable.Count(), 0u);
}

TEST_F(CatalogueTest, UpdateAndRemoveOfAnUnknownNameWriteNothing) {
    // An unknown name is refused before any save is tried, so no catalogue file appears.
    EXPECT_FALSE(catalogue.Update(MakeBox(u"nobody")));
    EXPECT_FALSE(catalogue.Remove(u"nobody"));
    EXPECT_FALSE(std::filesystem::exists(fileHost));
}

TEST_F(CatalogueTest, UpdateReplacesTheWholeRecordAndFindHandsOutACopy) {
    ASSERT_TRUE(catalogue.Import(MakeBox(u"a")));
    SafeBox copy;
    ASSERT_TRUE(catalogue.Find(u"a", copy));
    // Changes to the copy from Find do not reach the catalogue until Update. Update then stores
    // every field, including the mounted state.
    copy.description = u"new text";
    copy.driveLetter = u'H';
    copy.mounted = 1;
    copy.mountedLetter = u'H';
    SafeBox unchanged;
    ASSERT_TRUE(catalogue.Find(u"a", unchanged));
    EXPECT_EQ(unchanged.description, u"说明 a");
    ASSERT_TRUE(catalogue.Update(copy));
    SafeBox stored;
    ASSERT_TRUE(catalogue.Find(u"a", stored));
    EXPECT_EQ(stored, copy);
    // The drive letter u'H' is written as its code, 72.
    EXPECT_NE(ReadHostFile(fileHost).find("<driver>72</driver>"), std::string::npos);
    ASSERT_TRUE(catalogue.Remove(u"a"));
    // Searching for "kestrova>" matches both the opening and the closing tag, so no box element is
    // left in the file.
    EXPECT_EQ(ReadHostFile(fileHost).find("kestrova>"), std::string::npos);
}

TEST_F(CatalogueTest, KeysAreOrderedByCodeUnit) {
    // Keys compare UTF-16 code units: 'B' (0x42) sorts before 'b' (0x62), "b" sorts before "box"
    // because it is a prefix of it, and 保 (0x4FDD) sorts after all ASCII.
    for (const char16_t* name : {u"box", u"Box", u"b", u"保"})
        ASSERT_TRUE(catalogue.Import(MakeBox(name)));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Box", u"b", u"box", u"保"}));
}

TEST_F(CatalogueTest, SaveOfAnEmptyCatalogueWritesTheSettingsOnly) {
    // With nothing set, LoadOnStart and UpgradeMode are written as 0 and the empty DefaultDataPath
    // as a self-closing tag, with tab indentation and no XML declaration.
    ASSERT_TRUE(catalogue.Save());
    EXPECT_EQ(
        ReadHostFile(fileHost),
        "<Root>\n\t<kv_list>\n\t\t<LoadOnStart>0</LoadOnStart>\n\t\t<UpgradeMode>0</UpgradeMode>\n"
        "\t\t<DefaultDataPath />\n\t</kv_list>\n</Root>\n");
}

TEST_F(CatalogueTest, LoadKeepsTheFirstFourExistingBoxes) {
    // Load walks the elements in file order. gone's container is missing and folder's path is a
    // directory, so both are dropped. Of the rest, f, e, d and c fill the four places and b and a
    // are left out. Names then lists them in key order.
    std::string boxes = BoxXml("gone", "C:\\boxes\\gone.kva") + BoxXml("folder", "C:\\boxes");
    for (const char* n : {"f", "e", "d", "c", "b", "a"})
        boxes += BoxXml(n, std::string("C:\\boxes\\") + n + ".kva");
    WriteHostFile(fileHost, CatalogueXml(boxes));
    ASSERT_TRUE(catalogue.Load());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"c", u"d", u"e", u"f"}));
    EXPECT_EQ(catalogue.LoadOnStart(), 1);
    EXPECT_EQ(catalogue.UpgradeMode(), 2);
    EXPECT_EQ(catalogue.DefaultDataPath(), u"C:\\boxes");
    for (const auto& box : catalogue.Boxes()) {
        EXPECT_EQ(box.valid, 1);
        EXPECT_EQ(box.mounted, 0);
    }
    // Saving afterwards writes only the four kept boxes; the dropped ones are not carried along.
    ASSERT_TRUE(catalogue.Save());
    const std::string saved = ReadHostFile(fileHost);
    size_t count = 0;
    for (size_t at = saved.find("<kestrova>"); at != std::string::npos;
         at = saved.find("<kestrova>", at + 1))
        ++count;
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(saved.find("gone"), std::string::npos);
}

TEST_F(CatalogueTest, LoadReadsOddValuesLeniently) {
    // Sizes and drivers are read as leading numbers, so "12abc" is 12 and " 72" is 72, 'H'. The
    // second "dup" is dropped as a repeat of the first. A driver of -1 becomes 0xFFFF as a 16-bit
    // letter. The empty size of "other" reads as 0.
    const std::string boxes =
        BoxXml("dup", "C:\\boxes\\a.kva", "12abc", " 72") + BoxXml("dup", "C:\\boxes\\b.kva") +
        // Following siblings count whatever their name.
        BoxXml("other", "C:\\boxes\\c.kva", "", "-1", "box") +
        "<kestrova><name>mixed<x/></name><size> +9</size><path>C:\\boxes\\d.kva</path></kestrova>" +
        "<kestrova><name><![CDATA[cdata]]></name><path>C:\\boxes\\e.kva</path></kestrova>";
    // The file starts with a UTF-8 byte order mark and uses a root name other than Root, and Load
    // still finds kv_list under it. UpgradeMode "7x" reads as 7, while the missing LoadOnStart and
    // DefaultDataPath fall back to 0 and empty.
    WriteHostFile(fileHost, "\xEF\xBB\xBF<Anything>\n<kv_list><UpgradeMode>7x</UpgradeMode>" +
                                boxes + "</kv_list></Anything>");
    ASSERT_TRUE(catalogue.Load());
    auto loaded = catalogue.Boxes();
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[0].name, u"");  // mixed content reads as empty
    EXPECT_EQ(loaded[0].sizeMB, 9u);
    EXPECT_EQ(loaded[0].driveLetter, 0);
    EXPECT_EQ(loaded[1].name, u"cdata");
    EXPECT_EQ(loaded[1].path, u"C:\\boxes\\e.kva");
    // The sorted order is "", "cdata", "dup", "other"; removing "cdata" lets the next checks use
    // indices 1 and 2.
    loaded.erase(loaded.begin() + 1);
    EXPECT_EQ(loaded[1].name, u"dup");
    EXPECT_EQ(loaded[1].path, u"C:\\boxes\\a.kva");
    EXPECT_EQ(loaded[1].sizeMB, 12u);
    EXPECT_EQ(loaded[1].driveLetter, u'H');
    EXPECT_EQ(loaded[2].name, u"other");
    EXPECT_EQ(loaded[2].sizeMB, 0u);
    EXPECT_EQ(loaded[2].driveLetter, 0xFFFF);
    EXPECT_EQ(catalogue.LoadOnStart(), 0);
    EXPECT_EQ(catalogue.UpgradeMode(), 7);
    EXPECT_EQ(catalogue.DefaultDataPath(), u"");
}

TEST(ParseIntLikeWtoi, ReadsTheLeadingNumber) {
    // Skips leading white space and takes one sign, which must touch the digits. It stops at the
    // first non-digit and clamps values beyond the 32-bit range. So "- 5" gives 0 and
    // "99999999999" gives INT32_MAX.
    struct Case {
        const char16_t* text;
        int32_t value;
    } cases[] = {{u"12abc", 12},
                 {u"", 0},
                 {u"abc", 0},
                 {u" \t\n-42", -42},
                 {u"+7", 7},
                 {u"- 5", 0},
                 {u"72", 72},
                 {u"99999999999", INT32_MAX},
                 {u"-99999999999", INT32_MIN},
                 {u"2147483647", INT32_MAX},
                 {u"-2147483648", INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseIntLikeWtoi(c.text), c.value) << Utf8FromText(c.text);
}

TEST_F(CatalogueTest, LoadOfABrokenFileChangesNothing) {
    // A box and LoadOnStart = 1 are set first, so the test can see that each failed Load keeps
    // both.
    ASSERT_TRUE(catalogue.Import(MakeBox(u"a")));
    catalogue.SetLoadOnStart(1);
    const auto before = catalogue.Boxes();
    // Truncated XML, an empty file and plain text each fail, and after them a missing file fails
    // too.
    for (const std::string content : {"<Root><kv_list>", "", "not xml at all"}) {
        WriteHostFile(fileHost, content);
        EXPECT_FALSE(catalogue.Load()) << content;
    }
    std::filesystem::remove(fileHost);
    EXPECT_FALSE(catalogue.Load());
    EXPECT_EQ(catalogue.Boxes(), before);
    EXPECT_EQ(catalogue.LoadOnStart(), 1);
}

// Only a regular file of at most 1 MiB is read: a FIFO would hold start-up for ever, a huge file
// all memory. Everything else loads as a file that cannot be loaded.
TEST_F(CatalogueTest, LoadReadsOnlyARegularFileOfAtMostOneMiB) {
    // atLimit pads a valid catalogue with newlines to exactly kMaxCatalogueFileBytes, so it loads
    // while one byte more does not.
    const std::string valid = CatalogueXml(BoxXml("a", "c:\\boxes\\a.kva"));
    const std::string atLimit = valid + std::string(kMaxCatalogueFileBytes - valid.size(), '\n');
    // The link points at a valid, readable catalogue, so its refusal comes from the file type and
    // not the content.
    const std::string elsewhere = fileHost + ".elsewhere";
    WriteHostFile(elsewhere, valid);
    struct Case {
        const char* what;
        std::function<void()> make;
        bool loads;
    } cases[] = {
        {"1 MiB and a byte", [&] { WriteHostFile(fileHost, atLimit + "\n"); }, false},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(fileHost.c_str(), 0600), 0); }, false},
        {"link", [&] { std::filesystem::create_symlink(elsewhere, fileHost); }, false},
        {"folder", [&] { std::filesystem::create_directory(fileHost); }, false},
        // Last: a failed load leaves the catalogue as it was.
        {"1 MiB", [&] { WriteHostFile(fileHost, atLimit); }, true},
    };
    // Each case starts with nothing at the name. The catalogue began empty and failures leave it
    // unchanged, so Count stays 0 until the last case loads one box.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(fileHost);
        c.make();
        EXPECT_EQ(catalogue.Load(), c.loads);
        EXPECT_EQ(catalogue.Count(), c.loads ? 1u : 0u);
    }
    std::filesystem::remove(elsewhere);
}

// A person's first start finds no file and gets what Save writes for an empty catalogue; whatever
// is already at the name, loadable or not, stays for Load to judge.
TEST_F(CatalogueTest, CreateFileWhenMissingWritesAnEmptyCatalogueOnlyWhereNothingIs) {
    // Serializing a separate empty catalogue gives the exact bytes that CreateFileWhenMissing is
    // expected to write.
    SafeBoxCatalogue empty(u"C:\\unused.xml");
    const std::string emptyText = empty.SerializedCatalogue();
    const std::string broken = "<Root><kv_list>";
    const std::string elsewhere = fileHost + ".elsewhere";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool created;  // the empty catalogue is there afterwards, loadable
    } cases[] = {
        {"missing", [] {}, true},
        {"unreadable", [&] { WriteHostFile(fileHost, broken); }, false},
        {"dangling link", [&] { std::filesystem::create_symlink(elsewhere, fileHost); }, false},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(fileHost.c_str(), 0600), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(fileHost);
        c.make();
        // symlink_status does not follow links, so the recorded type is that of the link or FIFO
        // itself.
        const auto typeBefore = std::filesystem::symlink_status(fileHost).type();
        // CreateFileWhenMissing reports success even when something is already at the name; only
        // the Load that follows shows whether that thing is usable.
        EXPECT_TRUE(catalogue.CreateFileWhenMissing());
        EXPECT_EQ(catalogue.Load(), c.created);
        if (c.created) {
            EXPECT_EQ(ReadHostFile(fileHost), emptyText);
            struct stat st {};
            ASSERT_EQ(stat(fileHost.c_str(), &st), 0);
            // The created file's permission bits, with the type bits masked off, must equal
            // kCatalogueFileMode.
            EXPECT_EQ(st.st_mode & 07777, kCatalogueFileMode);
        } else {
            EXPECT_EQ(std::filesystem::symlink_status(fileHost).type(), typeBefore);
            // The dangling link is not followed, so its target is never created.
            EXPECT_FALSE(std::filesystem::exists(elsewhere));
        }
    }
    std::filesystem::remove(fileHost);
    // A folder the person cannot write in: nothing is created, and the failure says so.
    SafeBoxCatalogue nowhere(u"C:\\no such folder\\kestrova.xml");
    EXPECT_FALSE(nowhere.CreateFileWhenMissing());
    EXPECT_FALSE(nowhere.Load());
}

// Save fails as a failed save does rather than write a file that the next start cannot load.
TEST_F(CatalogueTest, SaveNeverWritesWhatLoadWouldRefuse) {
    ASSERT_TRUE(catalogue.Import(MakeBox(u"a")));
    const std::string before = ReadHostFile(fileHost);
    SafeBox large = MakeBox(u"b");
    // A description with as many characters as the file limit has bytes pushes the serialized
    // catalogue past that limit. The save is refused and the file keeps its one-box content.
    large.description = std::u16string(kMaxCatalogueFileBytes, u'x');
    EXPECT_FALSE(catalogue.Import(large));
    EXPECT_EQ(ReadHostFile(fileHost), before);
    EXPECT_EQ(catalogue.Count(), 2u);  // kept in memory, as after any failed save
    // With b removed the catalogue fits again, and the save made by Remove leaves a file that Load
    // accepts.
    ASSERT_TRUE(catalogue.Remove(u"b"));
    EXPECT_TRUE(catalogue.Load());
}

TEST_F(CatalogueTest, MissingListGivesAnEmptyCatalogue) {
    ASSERT_TRUE(catalogue.Import(MakeBox(u"a")));
    // A file without kv_list loads as an empty catalogue with default settings, replacing the box
    // held before.
    WriteHostFile(fileHost, "<Root><other/></Root>");
    ASSERT_TRUE(catalogue.Load());
    EXPECT_EQ(catalogue.Count(), 0u);
    EXPECT_EQ(catalogue.DefaultDataPath(), u"");
}

TEST_F(CatalogueTest, LoadThenSaveReproducesTheFile) {
    // The names need escaping and the descriptions hold newlines and markup. All three boxes share
    // a.kva, so each survives Load's container check.
    for (const char16_t* name : {u"b", u"保险箱", u"a&<>\"'"}) {
        SafeBox box = MakeBox(name);
        box.path = u"C:\\boxes\\a.kva";
        box.description = u"多行\n说明 & <tag>";
        box.driveLetter = u'K';
        ASSERT_TRUE(catalogue.Import(box));
    }
    catalogue.SetDefaultDataPath(u"D:\\Qel Kestrova");
    catalogue.SetLoadOnStart(1);
    ASSERT_TRUE(catalogue.Save());
    const std::string written = ReadHostFile(fileHost);
    // A default-built catalogue reads the same file as the fixture's, so Load followed by Save
    // must give back the same bytes.
    SafeBoxCatalogue again;
    ASSERT_TRUE(again.Load());
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadHostFile(fileHost), written);
    EXPECT_EQ(written.rfind("<?xml", 0), std::string::npos);
    EXPECT_EQ(written.rfind("<Root>\n\t<kv_list>\n\t\t<LoadOnStart>1</LoadOnStart>", 0), 0u);
}

// The probe finds a box that a running driver still shows; the letter link is what an earlier
// run of the manager left behind.
TEST_F(CatalogueTest, LoadFindsBoxesStillOpenOnTheirLetters) {
    CFakeTessdrv onH(u'H' - u'A');
    CFakeTessdrv onE(u'E' - u'A');
    ASSERT_EQ(DefineDosDeviceRaw(u'H', DeviceNameForLetter(u'H')), 0u);
    ASSERT_EQ(DefineDosDeviceRaw(u'E', DeviceNameForLetter(u'E')), 0u);
    onH.SetAttachedName("\\??\\C:\\BOXES\\A.KVA");
    onE.SetAttachedName("C:\\BOXES\\B.KVA");
    WriteHostFile(fileHost, CatalogueXml(BoxXml("a", "c:\\boxes\\a.kva", "8", "104") +  // 'h'
                                         BoxXml("b", "C:\\boxes\\b.kva") +
                                         BoxXml("c", "C:\\boxes\\c.kva", "8", "69")));  // 'E'
    ASSERT_TRUE(catalogue.Load());
    const auto boxes = catalogue.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].mounted, 1);
    EXPECT_EQ(boxes[0].mountedLetter, u'H');
    EXPECT_EQ(boxes[1].mounted, 1);  // automatic: D to Z finds E
    EXPECT_EQ(boxes[1].mountedLetter, u'E');
    EXPECT_EQ(boxes[2].mounted, 0);  // E shows another container
    // H is asked only once: b's scan from D stops at E before it reaches H.
    EXPECT_EQ(onH.Codes(), (std::vector<uint32_t>{IOCTL_VDISK_QUERY_FILE}));

    // A reply of exactly 79 bytes says nothing is attached.
    std::vector<uint8_t> shortReply(79, 0);
    // With 79 zero bytes as H's reply, the next Load sees a as closed.
    onH.SetQueryReply(shortReply);
    ASSERT_TRUE(catalogue.Load());
    EXPECT_EQ(catalogue.Boxes()[0].mounted, 0);
    (void)RemoveDrive(u'H');  // cleanup: a letter already gone is fine
    (void)RemoveDrive(u'E');
}

// A kill at any moment of Save leaves the old or the new file, never a broken one.
TEST_F(CatalogueTest, KillDuringSaveLeavesAWholeFile) {
    SafeBoxCatalogue first(catalogue.CatalogueFilePath());
    SafeBoxCatalogue second(catalogue.CatalogueFilePath());
    // Paths of 400000 characters make each save large, which widens the window in which a kill
    // lands mid-write.
    first.SetDefaultDataPath(std::u16string(400000, u'a'));
    second.SetDefaultDataPath(std::u16string(400000, u'b'));
    const std::string bytesFirst = first.SerializedCatalogue();
    const std::string bytesSecond = second.SerializedCatalogue();
    ASSERT_TRUE(first.Save());
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child alternates the two contents; if it is not killed, it leaves by _exit so it
        // never returns into the test framework.
        if (child == 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < end) {
                // Only the file's state after the race is looked at.
                (void)second.Save();
                (void)first.Save();
            }
            _exit(0);
        }
        // The kill comes 3, 10, 17 and so on up to 80 ms after the fork, so the rounds hit
        // different points of the writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string now = ReadHostFile(fileHost);
        // The file must equal one of the two whole serializations, and Load must accept it.
        EXPECT_TRUE(now == bytesFirst || now == bytesSecond)
            << "round " << round << ", " << now.size();
        EXPECT_TRUE(catalogue.Load());
    }
}

namespace {

// Runs `work` on another thread and tells whether it finished within two seconds; the thread is
// joined by the caller once whatever might block it has let go.
bool FinishesSoon(std::function<void()> work, std::thread& runner) {
    // The thread shares ownership of the promise, so it stays valid if the caller stops waiting
    // after two seconds. The thread is handed back through runner to be joined later.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    runner = std::thread([work, done] {
        work();
        done->set_value();
    });
    return finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

// Installs itself as the message box handler and, for each box shown, reads the catalogue from
// another thread. If the catalogue were still locked during Show, that read would not finish in
// time, and unblocked would record false.
class ReentrantHandler : public IMessageBoxHandler {
public:
    explicit ReentrantHandler(SafeBoxCatalogue& catalogue) : m_catalogue(catalogue) {
        m_previous = SetMessageBoxHandler(this);
    }
    // Restores the previous handler, then joins every reader thread only after the test's calls
    // have returned.
    ~ReentrantHandler() override {
        SetMessageBoxHandler(m_previous);
        for (auto& t : m_runners) t.join();
    }
    int Show(const MessageBoxRequest&) override {
        m_runners.emplace_back();
        unblocked.push_back(FinishesSoon([this] { m_catalogue.Boxes(); }, m_runners.back()));
        return kIdOk;
    }
    std::vector<bool> unblocked;

private:
    SafeBoxCatalogue& m_catalogue;
    IMessageBoxHandler* m_previous = nullptr;
    std::vector<std::thread> m_runners;
};

}  // namespace

// The GUI shows the worker's boxes on its own thread, which also reads the catalogue: a box
// shown while the catalogue is locked would hang both.
TEST_F(CatalogueTest, MessagesAreShownWithoutHoldingTheCatalogue) {
    // The AddNew and the Import of a duplicate each show one box, and both reads must have
    // finished while those boxes were up.
    ReentrantHandler handler(catalogue);
    ASSERT_TRUE(catalogue.Import(MakeBox(u"a")));
    EXPECT_FALSE(catalogue.AddNew(MakeBox(u"a")));
    EXPECT_FALSE(catalogue.Import(MakeBox(u"a")));
    EXPECT_EQ(handler.unblocked, (std::vector<bool>{true, true}));
}

TEST_F(CatalogueTest, WorkerAndInterfaceThreadsShareTheCatalogue) {
    // The worker removes w before each new import, so its import is never refused as a duplicate
    // and no message is expected.
    std::thread worker([this] {
        for (int i = 0; i < 200; ++i) {
            // Only the catalogue's state after the race is looked at.
            (void)catalogue.Import(MakeBox(u"w"));
            (void)catalogue.Remove(u"w");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        SafeBox found;
        // Boxes returns a list that can be out of date: w may be removed between it and Find, so a
        // missed w is allowed.
        for (const auto& box : catalogue.Boxes())
            EXPECT_TRUE(catalogue.Find(box.name, found) || box.name == u"w");
        // Only w is ever added, so the count never exceeds one.
        EXPECT_LE(catalogue.Count(), 1u);
    }
    worker.join();
    EXPECT_EQ(catalogue.Count(), 0u);
    EXPECT_TRUE(messages.Shown().empty());
}

// A driver stuck in a request costs Load one time-out, and its letter is never offered as free.
TEST_F(CatalogueTest, LoadWithAWedgedDeviceEndsInTimeAndLeavesItsBoxClosed) {
    // Z's driver never answers a request, and X reports b's container.
    CFakeTessdrv wedged(u'Z' - u'A', FakeTessdrvMode::Wedged);
    CFakeTessdrv onX(u'X' - u'A');
    ASSERT_EQ(DefineDosDeviceRaw(u'Z', DeviceNameForLetter(u'Z')), 0u);
    ASSERT_EQ(DefineDosDeviceRaw(u'X', DeviceNameForLetter(u'X')), 0u);
    onX.SetAttachedName("\\??\\C:\\BOXES\\B.KVA");
    // a asks every letter, b is found on X, c prefers the wedged Z.
    WriteHostFile(fileHost,
                  CatalogueXml(BoxXml("a", "C:\\boxes\\a.kva") + BoxXml("b", "C:\\boxes\\b.kva") +
                               BoxXml("c", "C:\\boxes\\c.kva", "8", "90")));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(catalogue.Load());
    const auto took = std::chrono::steady_clock::now() - start;
    // Both a and c reach Z, yet the whole Load must end within two seconds.
    EXPECT_LT(took, std::chrono::seconds(2));
    const auto boxes = catalogue.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].mounted, 0);
    EXPECT_EQ(boxes[1].mountedLetter, u'X');
    EXPECT_EQ(boxes[2].mounted, 0);

    // Z counts as used even though no box was found on it, so it is never offered as free, and the
    // pick falls to Y.
    const auto free = ListFreeDriveLetters();
    EXPECT_EQ(std::count(free.begin(), free.end(), u'Z'), 0);
    EXPECT_EQ(std::count(free.begin(), free.end(), u'X'), 0);
    EXPECT_EQ(PickFreeDriveLetter(), u'Y');
    const auto used = ListUsedDriveLetters();
    // C is listed as used alongside the two fake devices.
    EXPECT_EQ(used, (std::vector<char16_t>{u'C', u'X', u'Z'}));
    (void)RemoveDrive(u'Z');  // cleanup: a letter already gone is fine
    (void)RemoveDrive(u'X');
}
