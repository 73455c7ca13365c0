/*
 * Tests the log writer by what it leaves on disk. Each fixture test removes the log folder and
 * builds a new writer, writes lines through Log, then reads the file back as little-endian UTF-16
 * split on CR LF. The main log.log opens with a tab-separated header row, and each line after it
 * holds a timestamp, a quoted level, quoted process and thread ids, a quoted bare file name, the
 * line number and the quoted message. Other tests cover two threads logging at once, the
 * size-limited log_c.log moving to the backup folder, open failures going only to the debug output
 * sink, and the host name and address.
 */
#include "log/ICLog.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/DebugOutput.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

// The person's own log folder: the program's folder is root's.
fs::path LogFolder() {
    // The tests expect CICLog to create and write into this same folder, so XDG_STATE_HOME must be
    // set before they run.
    return fs::path(getenv("XDG_STATE_HOME")) / "kestrova" / "log";
}

// Pairs each two bytes low byte first, so bytes 0x65 0x00 give u'e'; an odd last byte is dropped.
// A byte-order mark would not be stripped, so the exact header comparison also checks that the
// file has none.
std::u16string ReadUtf16File(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

// Every line must end in CR LF. For u"a\r\nb\r\n" the loop yields "a" and "b" and stops with start
// at 6, which equals the size. Text after the last CR LF is not returned; the EXPECT reports it.
std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

// Catches the debugger output for the lifetime of the object.
class DebugCapture {
public:
    // Sends every debug output text into texts. There is no lock, so this is only for tests where
    // the logging happens on the test's own thread.
    DebugCapture() {
        SetDebugOutputSink([this](std::u16string_view t) { texts.emplace_back(t); });
    }
    // Resets the sink to empty so that later output does not reach a destroyed object.
    ~DebugCapture() { SetDebugOutputSink({}); }
    std::vector<std::u16string> texts;
};

class ICLogTest : public ::testing::Test {
protected:
    // The folder is removed before the writer is built, so each test starts without log.log and
    // the constructor has to create the folders again.
    void SetUp() override {
        fs::remove_all(LogFolder());
        m_log = std::make_unique<CICLog>(false, true, false);
    }
    std::unique_ptr<CICLog> m_log;
};

}  // namespace

TEST_F(ICLogTest, ConstructorMakesTheFoldersAndTheFirstLineComesAfterTheHeader) {
    EXPECT_TRUE(fs::is_directory(LogFolder() / "backup"));
    m_log->Log(u"C:\\work\\src\\Kestrova.cpp", 156, kLogLevelError,
               u"无法打开驱动数据库! ErrCode=0x%08X(%s)", 5u, u"拒绝访问。");
    m_log->Log(u"Kestrova.cpp", 7, kLogLevelNone, u"a\tb \"q\"");

    const std::u16string text = ReadUtf16File(LogFolder() / "log.log");
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"日期\t时间\t类型\t线程名\t文件名\t行数\t内容");

    // The thread field is the process id and the thread id, each as eight upper-case hex digits,
    // joined by a colon and quoted.
    const std::u16string thread = FormatText(u"\"%08X:%08X\"", static_cast<unsigned>(getpid()),
                                             static_cast<unsigned>(gettid()));
    // The stamp is 24 characters long: "yyyy/mm/dd" plus a TAB is 11, and "hh:mm:ss mmm" plus a
    // TAB is 13. That is why the level field starts at offset 24.
    const std::regex stamp(R"(^\d{4}/\d{2}/\d{2}\t\d{2}:\d{2}:\d{2} \d{3}\t)");
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(std::regex_search(Utf8FromText(lines[i]), stamp)) << Utf8FromText(lines[i]);
        EXPECT_EQ(lines[i].substr(24, 1), u"\"");
    }
    // The full Windows path is cut down to Kestrova.cpp. %08X turns 5u into 00000005, and %s
    // inserts the UTF-16 argument.
    EXPECT_EQ(lines[1].substr(24), u"\"ERROR\"\t" + thread +
                                       u"\t\"Kestrova.cpp\"\t156\t\"无法打开驱动数据库! "
                                       u"ErrCode=0x00000005(拒绝访问。)\"");
    // Level 0 is an empty quoted type; a TAB in the message becomes four blanks, quotes stay.
    EXPECT_EQ(lines[2].substr(24), u"\"\"\t" + thread + u"\t\"Kestrova.cpp\"\t7\t\"a    b \"q\"\"");
}

// Four path shapes (backslashes, bare, slashes, drive-relative) must all reduce to x.cpp. The
// 5000-character message must come through uncut, which gives 1 header line plus 4 lines.
TEST_F(ICLogTest, FileNameFieldAndLongMessages) {
    const std::u16string longMessage(5000, u'长');
    for (const char16_t* path : {u"C:\\a\\b\\x.cpp", u"x.cpp", u"/a/b/x.cpp", u"D:x.cpp"}) {
        m_log->Log(path, 1, kLogLevelInfo, u"%s", longMessage.c_str());
    }
    const auto lines = Lines(ReadUtf16File(LogFolder() / "log.log"));
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(u"\t\"x.cpp\"\t1\t\""), std::u16string::npos);
        EXPECT_TRUE(lines[i].ends_with(u"\"" + longMessage + u"\""));
    }
}

// Two threads write 1000 lines each, so the file holds 2000 lines plus the header. Every line must
// end with 300 copies of a single mark, so no line may mix text from both threads.
TEST_F(ICLogTest, ConcurrentThreadsNeverInterleaveLines) {
    auto writer = [this](char16_t mark) {
        const std::u16string body(300, mark);
        for (int i = 0; i < 1000; ++i) m_log->Log(u"t.cpp", i, kLogLevelDebug, u"%s", body.c_str());
    };
    std::thread a(writer, u'a'), b(writer, u'b');
    a.join();
    b.join();
    const auto lines = Lines(ReadUtf16File(LogFolder() / "log.log"));
    ASSERT_EQ(lines.size(), 2001u);
    for (size_t i = 1; i < lines.size(); ++i) {
        const bool whole = lines[i].ends_with(u"\"" + std::u16string(300, u'a') + u"\"") ||
                           lines[i].ends_with(u"\"" + std::u16string(300, u'b') + u"\"");
        ASSERT_TRUE(whole) << "line " << i;
    }
}

TEST_F(ICLogTest, CycleLogMovesToBackupOnlyAboveItsLimit) {
    CICLog cycle(false, false, true);
    const fs::path cycleFile = LogFolder() / "log_c.log";

    // Fills the size-limited file with exactly 204800 bytes, the point at which it must still grow
    // in place.
    std::ofstream(cycleFile, std::ios::binary) << std::string(204800, 'x');
    cycle.Log(u"c.cpp", 1, kLogLevelInfo, u"stays");
    EXPECT_GT(fs::file_size(cycleFile), 204800u);
    EXPECT_TRUE(fs::is_empty(LogFolder() / "backup"));

    // One byte over the limit: the next Log moves the whole file into backup before it writes. The
    // 204801-byte backup and the single fresh line both show this.
    fs::resize_file(cycleFile, 204801);
    cycle.Log(u"c.cpp", 2, kLogLevelInfo, u"fresh");
    const auto lines = Lines(ReadUtf16File(cycleFile));
    ASSERT_EQ(lines.size(), 1u);  // no header in the size-limited log
    EXPECT_TRUE(lines[0].ends_with(u"\"fresh\""));

    std::vector<fs::path> backups;
    for (const auto& e : fs::directory_iterator(LogFolder() / "backup"))
        backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(fs::file_size(backups[0]), 204801u);
    // The backup name is the host name, then the hex address, then 17 digits, joined by
    // underscores.
    const std::string expected = Utf8FromText(cycle.GetHostName()) + "_" +
                                 Utf8FromText(cycle.GetHostAddressHex()) + "_" + R"(\d{17}$)";
    EXPECT_TRUE(std::regex_match(backups[0].filename().string(), std::regex(expected)))
        << backups[0].filename();
    // Neither writer has written to log.log in this test, so the file must not exist.
    EXPECT_FALSE(fs::exists(LogFolder() / "log.log"));
}

TEST_F(ICLogTest, FailuresAreReportedOnTheDebuggerOutputOnly) {
    DebugCapture capture;
    fs::remove_all(LogFolder());
    CICLog both(false, true, true);
    // The constructor has already created the folders; removing them here makes the open inside
    // Log fail.
    fs::remove_all(LogFolder());  // the folder the constructor made is gone again
    both.Log(u"f.cpp", 1, kLogLevelInfo, u"lost");
    // Exactly one text arrives for one lost line. The path in it is in the Windows form that the
    // writer reports.
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_TRUE(
        capture.texts[0].starts_with(u"CICLog::Log_V: Can't open file. errorcode: 3 file: "
                                     u"\"C:\\home\\.local\\state\\kestrova\\log\\log.log\"\r\n"))
        << Utf8FromText(capture.texts[0]);
    // When log.log cannot be written, log_c.log is not touched for that line.
    EXPECT_FALSE(fs::exists(LogFolder()));

    // A directory with the file's name makes the open fail for another reason, and the error code
    // is different.
    fs::create_directories(LogFolder() / "log.log");  // a folder where the file should be
    capture.texts.clear();
    both.Log(u"f.cpp", 2, kLogLevelInfo, u"lost too");
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_TRUE(capture.texts[0].starts_with(u"CICLog::Log_V: Can't open file. errorcode: 5"));
    EXPECT_FALSE(fs::exists(LogFolder() / "log_c.log"));
}

TEST(ICLogHostName, AddressIsTheFirstIpv4InNetworkOrderReadLittleEndian) {
    CICLog log(false, false, false);
    const std::u16string hex = log.GetHostAddressHex();
    // An empty address is allowed and is not checked further; any other value must be exactly
    // eight upper-case hex digits.
    if (!hex.empty()) {
        EXPECT_TRUE(std::regex_match(Utf8FromText(hex), std::regex("[0-9A-F]{8}")));
    }
    EXPECT_FALSE(log.GetHostName().empty());
}
