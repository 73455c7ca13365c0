/*
 * Tests CReg, a registry key wrapper: value reads and writes with type checks, failures thrown as
 * CRegException carrying the step name and error code, key opening and creation, the Run key's
 * link to an autostart entry, and reference counting of keys shared between CReg copies. The
 * fixture makes sure SOFTWARE\RegTest exists before each test. SetRaw and QueryRaw go straight
 * through RegSetValueEx and RegQueryValueEx, so values CReg would refuse can be stored and CReg's
 * writes can be checked byte by byte. The sharing tests put a CCountedRegKey subclass under CReg
 * that counts its closes and destructions.
 */
#include "engine/Reg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "platform/WinError.h"

namespace {

constexpr std::u16string_view kTestKey = u"SOFTWARE\\RegTest";

// Runs a registry operation and gives the exception it threw, if any.
template <typename Operation>
std::optional<CReg::CRegException> Thrown(Operation operation) {
    try {
        operation();
    } catch (CReg::CRegException& e) {
        return e;
    }
    return std::nullopt;
}

class RegTest : public ::testing::Test {
protected:
    void SetUp() override {
        CReg software(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_ALL_ACCESS);
        // Opens the key if an earlier run already made it, so SetUp succeeds on every run.
        software.CreateOrOpenKey(u"RegTest");
    }

    // Writes any type with any length, for example an 8-byte REG_DWORD that CReg itself would not
    // produce.
    static void SetRaw(std::u16string_view name, uint32_t type, const std::string& data) {
        CReg key(HKEY_LOCAL_MACHINE, kTestKey, KEY_ALL_ACCESS);
        ASSERT_EQ(0u, RegSetValueEx(key.GetHandle(), name, type, data.data(),
                                    static_cast<uint32_t>(data.size())));
    }

    static uint32_t QueryRaw(std::u16string_view name, uint32_t& type, std::string& data) {
        CReg key(HKEY_LOCAL_MACHINE, kTestKey, KEY_READ);
        uint32_t size = 64;
        data.assign(size, '\0');
        const uint32_t e = RegQueryValueEx(key.GetHandle(), name, &type, data.data(), &size);
        // On failure the data is emptied, so the 64 bytes of padding never pass a comparison.
        data.resize(e == 0 ? size : 0);
        return e;
    }
};

TEST_F(RegTest, QueryValueReadsOnlyFourByteNumbers) {
    // Text with a DWORD-sized body, an oversized DWORD, a big-endian DWORD and a proper DWORD
    // holding 42.
    SetRaw(u"Text", REG_SZ, std::string("7\0\0\0", 4));
    SetRaw(u"Long", REG_DWORD, std::string(8, '\1'));
    SetRaw(u"Big", REG_DWORD_BIG_ENDIAN, std::string("\x01\x02\x03\x04", 4));
    SetRaw(u"Number", REG_DWORD, std::string("\x2A\0\0\0", 4));
    CReg key(HKEY_LOCAL_MACHINE, kTestKey, KEY_ALL_ACCESS);

    uint32_t value = 0xDEADBEEF;
    // A value that is not a number is skipped without a throw and leaves the output untouched.
    EXPECT_FALSE(Thrown([&] { key.QueryValue(u"Text", value); }));
    EXPECT_EQ(0xDEADBEEFu, value);

    const auto longValue = Thrown([&] { key.QueryValue(u"Long", value); });
    ASSERT_TRUE(longValue);
    // Code 0 because no API call failed: the 8 bytes were read and then refused for their length.
    EXPECT_EQ(0u, longValue->GetErrorCode());
    EXPECT_EQ(u"CReg::QueryValue()", longValue->GetWhere());
    EXPECT_EQ(0xDEADBEEFu, value);

    // Read as stored: the bytes 01 02 03 04 in memory order, not swapped.
    key.QueryValue(u"Big", value);
    const unsigned char expected[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(&value, expected, 4));

    // Lowercase "number" finds "Number": value names match without regard to case, as "PATH" does
    // below.
    key.QueryValue(u"number", value);
    EXPECT_EQ(42u, value);

    const auto missing = Thrown([&] { key.QueryValue(u"Missing", value); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(kErrorFileNotFound, missing->GetErrorCode());
}

TEST_F(RegTest, SetValueRefusesAMismatchedTypeWithoutWriting) {
    CReg key(HKEY_LOCAL_MACHINE, kTestKey, KEY_ALL_ACCESS);
    const auto text = Thrown([&] { key.SetValue(u"Wrong", u"text", REG_DWORD); });
    ASSERT_TRUE(text);
    EXPECT_EQ(u"CReg::SetValue()", text->GetWhere());
    EXPECT_EQ(kErrorInvalidFlags, text->GetErrorCode());
    // The message joins the step and the code with two spaces between them.
    EXPECT_EQ(u"ErrMsg: CReg::SetValue()  ErrCode: 1004", text->GetErrorMessage());
    const auto number = Thrown([&] { key.SetValue(u"Wrong", 5u, REG_SZ); });
    ASSERT_TRUE(number);
    EXPECT_EQ(kErrorInvalidFlags, number->GetErrorCode());
    uint32_t type = 0;
    std::string data;
    // The refused calls wrote nothing: the value does not exist.
    EXPECT_EQ(kErrorFileNotFound, QueryRaw(u"Wrong", type, data));

    // Texts are written with their terminating zero, numbers as 4 bytes.
    key.SetValue(u"Path", u"C:\\a b", REG_EXPAND_SZ);
    ASSERT_EQ(0u, QueryRaw(u"Path", type, data));
    EXPECT_EQ(REG_EXPAND_SZ, type);
    // UTF-16 little-endian: six characters plus the terminating zero make 7 code units, 14 bytes.
    EXPECT_EQ(std::string("C\0:\0\\\0a\0 \0b\0\0\0", 14), data);
    key.SetValue(u"Big", 0x01020304u, REG_DWORD_BIG_ENDIAN);
    ASSERT_EQ(0u, QueryRaw(u"Big", type, data));
    EXPECT_EQ(REG_DWORD_BIG_ENDIAN, type);
    // The number is stored in host memory order with no swap, the same order QueryValue reads back
    // above, so a round trip returns the same value.
    EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), data);

    key.DeleteValue(u"PATH");
    EXPECT_EQ(kErrorFileNotFound, QueryRaw(u"Path", type, data));
    const auto deleted = Thrown([&] { key.DeleteValue(u"Path"); });
    ASSERT_TRUE(deleted);
    EXPECT_EQ(u"CReg::DeleteValue()", deleted->GetWhere());
    EXPECT_EQ(kErrorFileNotFound, deleted->GetErrorCode());
}

TEST_F(RegTest, OpeningFailuresNameTheirStep) {
    const auto missing = Thrown([] { CReg key(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nope", KEY_READ); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(u"CReg::CReg(HKEY hKey ...)", missing->GetWhere());
    EXPECT_EQ(kErrorFileNotFound, missing->GetErrorCode());

    const auto remote =
        Thrown([] { CReg key(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ, u"\\\\other"); });
    ASSERT_TRUE(remote);
    EXPECT_EQ(u"CReg::CReg() - RegConnectRegistry", remote->GetWhere());
    EXPECT_EQ(kErrorBadNetPath, remote->GetErrorCode());
    EXPECT_FALSE(Thrown([] { CReg key(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ, u""); }));

    CReg readOnly(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ);
    // The parent was opened for reading only, so creating a subkey is denied.
    const auto create = Thrown([&] { readOnly.CreateOrOpenKey(u"Fresh"); });
    ASSERT_TRUE(create);
    EXPECT_EQ(u"CReg::CreateOrOpenKey()", create->GetWhere());
    EXPECT_EQ(kErrorAccessDenied, create->GetErrorCode());

    CReg software(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_ALL_ACCESS);
    uint32_t disposition = 0;
    // The missing intermediate key is created in the same call; repeating the path in other case
    // opens the existing key.
    software.CreateOrOpenKey(u"Fresh\\Deeper", &disposition);
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    software.CreateOrOpenKey(u"FRESH\\deeper", &disposition);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
}

// The autostart switch's path: the Run key exists on a fresh machine and opens without being
// created; the value written through CReg becomes an autostart entry and goes with it.
TEST_F(RegTest, AutostartOnThenOffThroughTheRunKey) {
    // Both variables come from the test environment: the folder for autostart entries and the host
    // folder that C: maps to.
    const std::filesystem::path entry =
        std::filesystem::path(std::getenv("KESTROVA_AUTOSTART_DIR")) / "QelKestrova.desktop";
    const std::string cDrive = std::getenv("KESTROVA_C_DRIVE");
    {
        CReg run(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                 KEY_ALL_ACCESS);
        run.SetValue(u"QelKestrova", u"\"C:\\Program Files\\Qel Kestrova\\kestrova\" /silent",
                     REG_SZ);
    }
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    // The command's C: becomes the host folder and its backslashes become slashes; the quoting and
    // the /silent argument stay as written.
    EXPECT_NE(
        std::string::npos,
        text.str().find("\nExec=\"" + cDrive + "/Program Files/Qel Kestrova/kestrova\" /silent\n"))
        << text.str();
    {
        CReg run(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                 KEY_ALL_ACCESS);
        run.DeleteValue(u"QelKestrova");
    }
    // Deleting the Run value removes the entry file.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

// A counted key that records what happens to it.
struct KeyEvents {
    int closes = 0;
    int destroys = 0;
};

// Holds a null handle; Close counts and may throw, the destructor counts, so a test sees when the
// last holder lets go.
class CRecordingKey : public CCountedRegKey {
public:
    CRecordingKey(KeyEvents& events, bool failClose)
        : CCountedRegKey(nullptr), m_events(events), m_failClose(failClose) {}
    ~CRecordingKey() override { ++m_events.destroys; }
    void Close() override {
        ++m_events.closes;
        if (m_failClose) throw CReg::CRegException(u"close", kErrorInvalidHandle);
    }

private:
    KeyEvents& m_events;
    bool m_failClose;
};

TEST(RegSharing, AssignmentAndReleaseCloseEachKeyOnce) {
    KeyEvents first, second;
    {
        CReg a(new CRecordingKey(first, false));
        CReg b(new CRecordingKey(second, false));
        CReg& alias = a;
        a = alias;  // self-assignment changes nothing
        EXPECT_EQ(0, first.closes);
        // a held the first key's only reference: it is closed and destroyed once, and b's key now
        // has two holders.
        a = b;
        EXPECT_EQ(1, first.closes);
        EXPECT_EQ(1, first.destroys);
        a = b;  // the same key again: counted, not closed
        EXPECT_EQ(0, second.closes);
        // c takes a third reference; releasing a, once or twice, and b leaves c as the only
        // holder, so the key closes only when c leaves the scope.
        CReg c(a);
        a.Release();
        a.Release();  // a released object holds nothing
        EXPECT_EQ(nullptr, a.GetHandle());
        b.Release();
        EXPECT_EQ(0, second.closes);
    }
    EXPECT_EQ(1, first.closes);
    EXPECT_EQ(1, second.closes);
    EXPECT_EQ(1, second.destroys);
}

TEST(RegSharing, ReleaseSwallowsAFailingClose) {
    KeyEvents events;
    CReg key(new CRecordingKey(events, true));
    // Release catches the exception Close throws and still destroys the key.
    EXPECT_NO_THROW(key.Release());
    EXPECT_EQ(1, events.closes);
    EXPECT_EQ(1, events.destroys);
}

TEST(RegSharing, CopiesOnManyThreadsKeepTheCountExact) {
    KeyEvents events;
    {
        CReg shared(new CRecordingKey(events, false));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // 4 threads run 20000 rounds each of two copies and one assignment; a lost increment
            // or decrement would close the key early or never, so exactly one close after shared
            // goes proves the count stayed exact.
            threads.emplace_back([&shared] {
                for (int i = 0; i < 20000; ++i) {
                    CReg copy(shared);
                    CReg other(shared);
                    other = copy;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(0, events.closes);
    }
    EXPECT_EQ(1, events.closes);
    EXPECT_EQ(1, events.destroys);
}

}  // namespace
