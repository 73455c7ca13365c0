/*
 * Checks three parts of the media-folder code. SafeFolderName turns a box name plus an optional
 * suffix into a single folder name. ParseOwnerRequest checks a packed request before any of its
 * fields are used. ShowInMedia and HideFromMedia create and remove folders under the media root.
 * The first two are tables of inputs and expected results; the third mounts for real, so it only
 * runs as root.
 */
#include "MediaFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "OpenRequest.h"

TEST(MediaFolderTest, BoxNamesBecomeOneSafeFolderName) {
    // One hundred copies of a three-byte UTF-8 character make 300 bytes, so the cases below must
    // cut partway through the text.
    const std::string chinese100 = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "保";
        return text;
    }();
    // Names made only of one or two dots become underscores, while three dots stay. Separators and
    // control characters, including the two-byte C1 one, each become one underscore, as does each
    // byte of invalid UTF-8. Beside the 4-byte suffix, 255 - 4 = 251 bytes are left, and rounding
    // down to whole three-byte characters gives 249.
    const struct {
        std::string name;
        std::string suffix;
        std::string folder;
    } cases[] = {
        {"", "", "_"},
        {".", "", "_"},
        {"..", "", "__"},
        {"...", "", "..."},
        {"..", " (2)", "__ (2)"},
        {"a/b", "", "a_b"},
        {"../../etc", "", ".._.._etc"},
        {"tab\there\n", "", "tab_here_"},
        {"del\x7f", "", "del_"},
        {"next\xC2\x85line", "", "next_line"},  // U+0085, a C1 control
        {"bad\xFFutf8\xE4\xBF", "", "bad_utf8__"},
        {"照片 2024", "", "照片 2024"},
        // 300 bytes of three-byte characters: cut to 85 of them, or to 83 beside the suffix.
        {chinese100, "", chinese100.substr(0, 255)},
        {chinese100, " (2)", chinese100.substr(0, 249) + " (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeFolderName(c.name, c.suffix), c.folder);
    }
}

TEST(MediaFolderTest, OwnerRequestsAreCheckedBeforeUse) {
    // Builds a packed request: a 12-byte header whose first bytes carry the uid and whose two
    // 16-bit name lengths sit at offsets 8 and 10 in host byte order, followed by the two names
    // back to back.
    auto request = [](uint16_t personLength, uint16_t boxLength, const std::string& names) {
        std::string bytes(12, '\0');
        bytes[0] = 0x95;  // uid 0x1095
        bytes[1] = 0x10;
        std::memcpy(bytes.data() + 8, &personLength, 2);
        std::memcpy(bytes.data() + 10, &boxLength, 2);
        return bytes + names;
    };
    // The lengths must add up to exactly the bytes after the header (2 + 3 = 5 for "meabc"). A
    // name may not hold a NUL. The header must be whole, and 11 bytes is one short. A 2000-byte
    // name is refused even though its length matches. Two empty names are accepted.
    const struct {
        std::string bytes;
        uint32_t error;
    } cases[] = {
        {request(2, 3, "meabc"), 0},
        {request(2, 4, "meabc"), 87},  // lengths past the end
        {request(2, 2, "meabc"), 87},  // bytes left over
        {request(2, 3, std::string("m\0abc", 5)), 87},
        {request(0, 0, ""), 0},
        {std::string(11, '\0'), 87},
        {request(2000, 0, std::string(2000, 'x')), 87},
    };
    for (const auto& c : cases) {
        OwnerRequest parsed;
        EXPECT_EQ(ParseOwnerRequest(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                    c.bytes.size(), parsed),
                  c.error);
        // Only the first case has names to compare; the empty-names case also returns 0 but is
        // exactly 12 bytes long.
        if (c.error == 0 && !c.bytes.empty() && c.bytes.size() > 12) {
            EXPECT_EQ(parsed.uid, 0x1095u);
            EXPECT_EQ(parsed.person, "me");
            EXPECT_EQ(parsed.box, "abc");
        }
    }
}

// The person's folder that showing a box made goes with the person's last box; one that was
// there before (made by udisks for a stick, say) stays.
TEST(MediaFolderTest, APersonsFolderMadeForBoxesGoesWithTheLastBox) {
    // Showing a box mounts a folder, so the test stops at once without root.
    ASSERT_EQ(geteuid(), 0u) << "mounting needs root";
    const std::filesystem::path media = MediaRootFolder();
    // A plain folder beside the media root serves as the thing shown.
    const std::filesystem::path volume = media.parent_path() / "volume";
    std::filesystem::create_directories(volume);
    struct Case {
        const char* person;
        bool there;  // the person's folder exists before the first box
    };
    // "made" has no person's folder beforehand; "udisks" gets one before the first box is shown.
    for (const Case& c : {Case{"made", false}, Case{"udisks", true}}) {
        SCOPED_TRACE(c.person);
        const std::filesystem::path personFolder = media / c.person;
        if (c.there) {
            std::filesystem::create_directories(personFolder);
            // The mode is set explicitly so the folder made here does not depend on the process
            // umask.
            ASSERT_EQ(chmod(personFolder.c_str(), 0755), 0);
        }
        std::string why;
        // ShowInMedia returns the path it made, or an empty string with the reason left in why;
        // both boxes use the same two numbers and differ only in box name.
        const std::string first = ShowInMedia(volume, {4243, 4243, c.person, "first"}, why);
        ASSERT_FALSE(first.empty()) << why;
        const std::string second = ShowInMedia(volume, {4243, 4243, c.person, "second"}, why);
        ASSERT_FALSE(second.empty()) << why;
        // Hiding the first box while the second is still shown must leave the shared person's
        // folder in place.
        EXPECT_TRUE(HideFromMedia(first, false));
        EXPECT_TRUE(std::filesystem::exists(personFolder));  // the second box is in it
        EXPECT_TRUE(HideFromMedia(second, false));
        // After the last box goes, the folder remains only when it existed before the first box.
        EXPECT_EQ(std::filesystem::exists(personFolder), c.there);
    }
}
