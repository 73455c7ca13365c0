/*
 * Exercises a registry kept as files under the prefix through Windows-style Reg* calls. It covers
 * case-insensitive key and value names, raw typed data, Windows error codes, access rules for
 * other users and concurrent writes from several processes. It also checks that text values of the
 * Run key are mirrored as desktop autostart entries. The fixture records each key it opens so that
 * TearDown closes it even after a failed ASSERT. The autostart tests depend on environment
 * variables that point at a test folder and at the host folder standing for drive C. Tests that
 * fork report the child's result only through its exit code.
 */
#include "platform/Registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// Text values written directly under this key produce a desktop entry in the autostart folder,
// while sibling keys such as RunOnce do not.
constexpr std::u16string_view kRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Keys opened by a test are closed when it ends, also when an assertion fails.
class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HKEY key : m_opened) RegCloseKey(key);
    }

    // Creates the key, or opens it if it exists, with full access under HKEY_LOCAL_MACHINE. It
    // uses EXPECT so the test goes on, and the disposition, when asked for, tells a new key from
    // an existing one.
    HKEY Create(std::u16string_view path, uint32_t* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(0u, RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, u"", 0, KEY_ALL_ACCESS, nullptr,
                                     &key, disposition));
        m_opened.push_back(key);
        return key;
    }

    // Returns the error code instead of asserting so tests can check failures. Only a successful
    // open is recorded, because a failed one leaves no key to close.
    uint32_t Open(std::u16string_view path, uint32_t access, HKEY& key) {
        const uint32_t e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, access, &key);
        if (e == 0) m_opened.push_back(key);
        return e;
    }

    // Uses two calls: the first passes no buffer and learns the size, the second reads exactly
    // that many bytes. The raw bytes come back unchanged, terminator included; for example, a
    // DWORD 1 comes back as the 4 bytes 01 00 00 00.
    static std::string Query(HKEY key, std::u16string_view name, uint32_t& type) {
        uint32_t size = 0;
        EXPECT_EQ(0u, RegQueryValueEx(key, name, &type, nullptr, &size));
        std::string data(size, '\0');
        EXPECT_EQ(0u, RegQueryValueEx(key, name, &type, data.data(), &size));
        return data;
    }

    // The size passed is in bytes and counts the terminating NUL, two bytes per UTF-16 unit:
    // u"abc" gives (3 + 1) * 2 = 8. The owned copy supplies the terminator that a string_view need
    // not have.
    static uint32_t SetText(HKEY key, std::u16string_view name, std::u16string_view text,
                            uint32_t type = REG_SZ) {
        const std::u16string terminated(text);
        return RegSetValueEx(key, name, type, terminated.c_str(),
                             static_cast<uint32_t>(2 * (terminated.size() + 1)));
    }

    // Handles released in TearDown.
    std::vector<HKEY> m_opened;
};

// Aborts instead of failing, so a missing variable can never send entries to a real autostart
// folder.
fs::path AutostartDir() {
    const char* dir = std::getenv("KESTROVA_AUTOSTART_DIR");
    // Without a test folder the entries would land in the host's autostart folder.
    if (dir == nullptr || *dir == '\0') std::abort();
    return dir;
}

// A file that cannot be opened yields an empty string, so the find checks that follow fail instead
// of crashing.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RegistryTest, KeysAreCreatedOnceAndOpenedWithoutCase) {
    uint32_t disposition = 0;
    Create(u"SOFTWARE\\Morvane\\Qel Kestrova", &disposition);
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    // The same path in other case opens the key created just before it.
    Create(u"software\\MORVANE\\qel kestrova", &disposition);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

    HKEY key = nullptr;
    EXPECT_EQ(0u, Open(u"Software\\Morvane\\QEL KESTROVA", KEY_READ, key));
    HKEY missing = nullptr;
    // A path that does not exist gives file-not-found rather than creating anything.
    EXPECT_EQ(kErrorFileNotFound, Open(u"SOFTWARE\\Morvane\\Missing", KEY_READ, missing));
    // A sub-key opened relative to an open key is the same key as its full path.
    HKEY software = nullptr;
    ASSERT_EQ(0u, Open(u"SOFTWARE", KEY_ALL_ACCESS, software));
    HKEY nested = nullptr;
    ASSERT_EQ(0u, RegOpenKeyEx(software, u"Morvane\\Qel Kestrova", 0, KEY_ALL_ACCESS, &nested));
    m_opened.push_back(nested);
    const uint32_t one = 1;
    // A REG_DWORD is passed as the uint32's 4 bytes in memory order.
    ASSERT_EQ(0u, RegSetValueEx(nested, u"InitFlag", REG_DWORD, &one, 4));
    uint32_t type = 0;
    // Read through the handle opened by a differently cased full path and with a lowercase value
    // name, the value written through the relative handle shows up, which proves both names lead
    // to one stored value.
    EXPECT_EQ(std::string("\x01\0\0\0", 4), Query(key, u"initflag", type));
    EXPECT_EQ(REG_DWORD, type);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndRawData) {
    HKEY key = Create(u"SOFTWARE\\Test");
    struct Case {
        std::u16string name;
        uint32_t type;
        std::string data;
    };
    // Text data is given as raw UTF-16LE bytes with its terminator: "a\0b\0\0\0" is "ab" plus NUL,
    // 6 bytes. The empty binary value has length zero, and the 8-byte REG_DWORD shows that the
    // size is not checked against the type.
    const std::vector<Case> cases = {
        {u"Text", REG_SZ, std::string("a\0b\0\0\0", 6)},
        {u"Expand", REG_EXPAND_SZ, std::string("%\0a\0%\0\0\0", 8)},
        {u"Binary", REG_BINARY, std::string("\x00\xFF\x10", 3)},
        {u"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        // Big-endian numbers are stored as given, never swapped.
        {u"BigEndian", REG_DWORD_BIG_ENDIAN, std::string("\x01\x02\x03\x04", 4)},
        {u"Empty", REG_BINARY, std::string()},
        {u"LongDword", REG_DWORD, std::string(8, '\x07')},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0u, RegSetValueEx(key, c.name, c.type, c.data.data(),
                                    static_cast<uint32_t>(c.data.size())));
    }
    for (const auto& c : cases) {
        uint32_t type = 0;
        // Each value is read back under its upper-cased name, and the streamed name tells which
        // case failed.
        EXPECT_EQ(c.data, Query(key, UpperText(c.name), type)) << Utf8FromText(c.name);
        EXPECT_EQ(c.type, type) << Utf8FromText(c.name);
    }
    // Overwriting in another case is the same value.
    const uint32_t two = 2;
    ASSERT_EQ(0u, RegSetValueEx(key, u"NUMBER", REG_DWORD, &two, 4));
    uint32_t type = 0;
    EXPECT_EQ(std::string("\x02\0\0\0", 4), Query(key, u"number", type));
}

TEST_F(RegistryTest, NamesOfAnyCharacterStayApart) {
    // Slash, ".." and "." are plain characters of key names here, never path steps.
    HKEY key = Create(u"SOFTWARE\\a/b\\..\\.");
    // "a/b" and "a%2Fb" must stay two values, so no encoding of one may turn into the other; the
    // empty name and non-ASCII names are ordinary values too.
    const std::vector<std::u16string> names = {u"a/b",    u"a%2Fb", u"..",  u".",  u"",
                                               u"保险箱", u"a b",   u"k.x", u"v.x"};
    for (size_t i = 0; i < names.size(); ++i) {
        const uint32_t v = static_cast<uint32_t>(i);
        ASSERT_EQ(0u, RegSetValueEx(key, names[i], REG_DWORD, &v, 4));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // v starts at 99 so a query that wrote nothing cannot pass as index 0.
        uint32_t v = 99, size = 4, type = 0;
        ASSERT_EQ(0u, RegQueryValueEx(key, names[i], &type, &v, &size));
        EXPECT_EQ(i, v) << Utf8FromText(names[i]);
    }
    HKEY reopened = nullptr;
    // Reopening in other case works, and the missing "SOFTWARE\\a" shows the slash did not split
    // the name into two keys.
    EXPECT_EQ(0u, Open(u"software\\A/B\\..\\.", KEY_READ, reopened));
    EXPECT_EQ(kErrorFileNotFound, Open(u"SOFTWARE\\a", KEY_READ, reopened));
}

TEST_F(RegistryTest, ErrorsCarryTheWindowsCodes) {
    HKEY key = Create(u"SOFTWARE\\Errors");
    const uint32_t v = 5;
    ASSERT_EQ(0u, RegSetValueEx(key, u"Five", REG_DWORD, &v, 4));

    uint32_t type = 0, size = 2, small = 0;
    // A 2-byte buffer is too small for the 4-byte DWORD: the call returns more-data and rewrites
    // size to the 4 bytes needed.
    EXPECT_EQ(kErrorMoreData, RegQueryValueEx(key, u"Five", &type, &small, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(kErrorFileNotFound, RegQueryValueEx(key, u"Missing", &type, nullptr, &size));
    EXPECT_EQ(kErrorFileNotFound, RegDeleteValue(key, u"Missing"));

    HKEY readOnly = nullptr, queryOnly = nullptr;
    // A handle with only KEY_QUERY_VALUE may neither set nor delete, and one with only
    // KEY_SET_VALUE may not query, whatever the variables are called.
    ASSERT_EQ(0u, Open(u"SOFTWARE\\Errors", KEY_QUERY_VALUE, readOnly));
    EXPECT_EQ(kErrorAccessDenied, RegSetValueEx(readOnly, u"Five", REG_DWORD, &v, 4));
    EXPECT_EQ(kErrorAccessDenied, RegDeleteValue(readOnly, u"Five"));
    ASSERT_EQ(0u, Open(u"SOFTWARE\\Errors", KEY_SET_VALUE, queryOnly));
    EXPECT_EQ(kErrorAccessDenied, RegQueryValueEx(queryOnly, u"Five", &type, nullptr, &size));

    HKEY remote = nullptr;
    // A named machine is refused with bad-net-path. A null machine name returns the predefined
    // HKEY_LOCAL_MACHINE handle itself.
    EXPECT_EQ(kErrorBadNetPath, RegConnectRegistry(u"\\\\server", HKEY_LOCAL_MACHINE, &remote));
    EXPECT_EQ(0u, RegConnectRegistry(nullptr, HKEY_LOCAL_MACHINE, &remote));
    EXPECT_EQ(HKEY_LOCAL_MACHINE, remote);
    EXPECT_EQ(kErrorInvalidHandle, RegCloseKey(nullptr));

    // Deleting under another case removes the value that was written as "Five".
    EXPECT_EQ(0u, RegDeleteValue(key, u"FIVE"));
    EXPECT_EQ(kErrorFileNotFound, RegQueryValueEx(key, u"Five", &type, nullptr, &size));
}

// A user who may not write the store is refused full access but may still read.
// The store is root's: another user can neither change nor read a key (nor take the store's
// lock), and is told access denied rather than that the key is missing.
TEST_F(RegistryTest, StoreIsRootsAndOthersAreDeniedAccess) {
    HKEY key = Create(u"SOFTWARE\\Shared");
    const uint32_t v = 1;
    ASSERT_EQ(0u, RegSetValueEx(key, u"Value", REG_DWORD, &v, 4));
    // Let other users reach the test's prefix, whose registry folder stays root's.
    const char* root = std::getenv("KESTROVA_TEST_ROOT");
    ASSERT_NE(nullptr, root);
    // 0711 lets the other user pass through the test root without listing it; the registry folder
    // inside keeps its own owner.
    ASSERT_EQ(0, chmod(root, 0711));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 65534 is used as a non-root uid and gid. Exit code 10 means the identity could not be
        // dropped, and 11 and 12 tell which open was not refused.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        HKEY full = nullptr, read = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_ALL_ACCESS, &full) !=
            kErrorAccessDenied) {
            _exit(11);
        }
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_READ, &read) !=
            kErrorAccessDenied) {
            _exit(12);
        }
        _exit(0);
    }
    int status = 0;
    // The mode is restored before any ASSERT, so a failure cannot leave the root folder open to
    // others.
    waitpid(child, &status, 0);
    chmod(root, 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    Create(u"SOFTWARE\\Busy");
    // Two writers with 100 values each give 200 distinct values to verify.
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 100;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HKEY key = nullptr;
            // Each child opens the key itself after the fork. Exit codes 1 to 4 mark the step that
            // failed.
            if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Busy", u"", 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr) != 0) {
                _exit(1);
            }
            for (int i = 0; i < kValuesEach; ++i) {
                // Data and name both encode writer and index: writer 1, index 7 writes 1007 under
                // "w1_7", so a lost or crossed write shows.
                const uint32_t v = static_cast<uint32_t>(w * 1000 + i);
                const std::u16string name =
                    TextFromUtf8("w" + std::to_string(w) + "_" + std::to_string(i));
                if (RegSetValueEx(key, name, REG_DWORD, &v, 4) != 0) _exit(2);
                // Both writers overwrite the one "Shared" value on every step to force contention;
                // its final data is not checked.
                if (RegSetValueEx(key, u"Shared", REG_DWORD, &v, 4) != 0) _exit(3);
                // Keys created side by side from both writers.
                HKEY sub = nullptr;
                // Both children create the same Sub\i keys, so each creation races one from the
                // other process.
                const std::u16string subPath = TextFromUtf8("Sub\\" + std::to_string(i));
                if (RegCreateKeyEx(key, subPath, u"", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) !=
                    0) {
                    _exit(4);
                }
                RegCloseKey(sub);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    // Every child must exit 0 before the store is read.
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
    }
    HKEY key = nullptr;
    ASSERT_EQ(0u, Open(u"SOFTWARE\\Busy", KEY_READ, key));
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            uint32_t v = 0, size = 4, type = 0;
            const std::u16string name =
                TextFromUtf8("w" + std::to_string(w) + "_" + std::to_string(i));
            // Each of the 200 values must exist with exactly its writer's data.
            ASSERT_EQ(0u, RegQueryValueEx(key, name, &type, &v, &size));
            EXPECT_EQ(static_cast<uint32_t>(w * 1000 + i), v);
        }
    }
    // No temporary file of an interrupted write is left beside the values.
    for (const auto& entry : fs::recursive_directory_iterator(PrefixFolder() / "registry")) {
        // Any file name holding ".tmp" anywhere under the registry folder counts as a leftover.
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp"));
    }
}

TEST_F(RegistryTest, RunValuesAreMirroredAsAutostartEntries) {
    const fs::path dir = AutostartDir();
    HKEY run = Create(kRunKey);
    // A quoted program path with spaces followed by an argument, as the Run key holds it.
    const std::u16string command = u"\"C:\\Program Files\\Qel Kestrova\\kestrova.exe\" /silent";
    ASSERT_EQ(0u, SetText(run, u"QelKestrova", command));

    // The entry's file is named after the value name plus ".desktop".
    const fs::path entry = dir / "QelKestrova.desktop";
    ASSERT_TRUE(fs::exists(entry));
    // Expected paths replace "C:" with this host folder and backslashes with slashes; the quotes
    // stay because the path has spaces.
    const std::string cDrive = std::getenv("KESTROVA_C_DRIVE");
    const std::string text = ReadFile(entry);
    EXPECT_NE(std::string::npos, text.find("[Desktop Entry]\n"));
    EXPECT_NE(std::string::npos, text.find("\nType=Application\n"));
    EXPECT_NE(std::string::npos, text.find("\nName=QelKestrova\n"));
    // The person's own program, started as them: nothing asks for a password at log-on.
    EXPECT_NE(std::string::npos, text.find("\nExec=\"" + cDrive +
                                           "/Program Files/Qel Kestrova/kestrova.exe\" /silent\n"))
        << text;
    // Once the program is gone, the desktop skips an entry that an uninstallation left in a home.
    EXPECT_NE(std::string::npos,
              text.find("\nTryExec=" + cDrive + "/Program Files/Qel Kestrova/kestrova.exe\n"))
        << text;

    // Written again in another case: still the one value and the one entry.
    ASSERT_EQ(0u, SetText(run, u"QELKESTROVA", u"C:\\kestrova.exe /silent"));
    // Exactly one file in the folder shows that the case variant replaced the entry instead of
    // adding a second one.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    // The new command has no spaces in its path, so its Exec line carries no quotes.
    EXPECT_NE(std::string::npos,
              ReadFile(entry).find("\nExec=" + cDrive + "/kestrova.exe /silent\n"));

    // Deleting under a lowercase name removes the entry's file.
    ASSERT_EQ(0u, RegDeleteValue(run, u"qelkestrova"));
    EXPECT_FALSE(fs::exists(entry));

    // Only text values of the Run key itself start programs.
    const uint32_t v = 1;
    // A DWORD under Run and a text value under RunOnce must both leave the folder empty.
    ASSERT_EQ(0u, RegSetValueEx(run, u"Number", REG_DWORD, &v, 4));
    HKEY other = Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    ASSERT_EQ(0u, SetText(other, u"Other", command));
    EXPECT_TRUE(fs::is_empty(dir));
}

// Without the tests' folder, the entry is the writer's own: in their configuration folder, never
// in the system's, which starts it for everyone.
TEST_F(RegistryTest, AutostartEntriesGoToThePersonsOwnFolder) {
    // The current settings are saved first, since the cases change the environment.
    const std::string autostart = AutostartDir();
    const std::string home = std::getenv("HOME");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    // With the test-folder variable unset, the XDG rules choose the folder.
    unsetenv("KESTROVA_AUTOSTART_DIR");
    struct Case {
        const char* configHome;  // XDG_CONFIG_HOME, or null for unset
        fs::path folder;
    } cases[] = {
        {config.c_str(), fs::path(config) / "autostart"},
        {nullptr, fs::path(home) / ".config" / "autostart"},
    };
    HKEY run = Create(kRunKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Sets XDG_CONFIG_HOME for the first case and unsets it for the second, which falls back
        // to $HOME/.config.
        c.configHome ? setenv("XDG_CONFIG_HOME", c.configHome, 1) : unsetenv("XDG_CONFIG_HOME");
        ASSERT_EQ(0u, SetText(run, u"QelKestrova", u"C:\\kestrova /silent"));
        EXPECT_TRUE(fs::exists(c.folder / "QelKestrova.desktop"));
        ASSERT_EQ(0u, RegDeleteValue(run, u"QelKestrova"));
        EXPECT_FALSE(fs::exists(c.folder / "QelKestrova.desktop"));
    }
    // Restores both variables so later tests write to the test folder again.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("KESTROVA_AUTOSTART_DIR", autostart.c_str(), 1);
    // Nothing was written to the test folder during these cases.
    EXPECT_TRUE(!fs::exists(autostart) || fs::is_empty(autostart));
}

TEST(AutostartExecLine, QuotesAndEscapesAsDesktopEntriesRequire) {
    const std::string c = std::getenv("KESTROVA_C_DRIVE");
    struct Case {
        std::u16string commandLine;
        std::string exec;
    };
    const std::vector<Case> cases = {
        {u"\"C:\\a b\\k.exe\" /silent", "\"" + c + "/a b/k.exe\" /silent"},
        {u"C:\\k.exe", c + "/k.exe"},
        // A bare program name stays for the desktop to find on its PATH.
        {u"prog \"a b\" c$d 50% x\\y", R"(prog "a b" "c\\$d" 50%% "x\\\\y")"},
        {u"prog \"say \\\"hi\\\"\" ``", R"(prog "say \\"hi\\"" "\\`\\`")"},
        {u"prog \"\" 'q' a;b", R"(prog "" "'q'" "a;b")"},
        {u"  prog   one\ttwo  ", "prog one two"},
    };
    // A bare program name is not translated as a drive path, and runs of spaces or tabs become
    // single separators.
    for (const auto& test : cases) {
        EXPECT_EQ(test.exec, AutostartExecLine(test.commandLine)) << Utf8FromText(test.commandLine);
    }
}

// A manager started elevated from the menu (root, for the person pkexec names) writes the entry
// every session reads, starting it the way the menu does: root's own home starts nothing.
TEST(AutostartExecLine, AnElevatedManagerStartsAtLogOnAsTheMenuStartsIt) {
    // Stops at once unless the test process is root.
    ASSERT_EQ(geteuid(), 0u) << "the elevated case is root's";
    const char* autostart = std::getenv("KESTROVA_AUTOSTART_DIR");
    const std::string saved = autostart ? autostart : "";
    const std::string c = std::getenv("KESTROVA_C_DRIVE");
    unsetenv("KESTROVA_AUTOSTART_DIR");
    // With none of the elevation variables set, the process is not treated as elevated for someone
    // else.
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID", "SUDO_USER"})
        unsetenv(variable);
    EXPECT_FALSE(RunsElevatedForAPerson());
    EXPECT_EQ(AutostartExecLine(u"C:\\k.exe /silent"), c + "/k.exe /silent");
    // PKEXEC_UID alone marks it elevated: the folder becomes the system-wide one and Exec gains a
    // "pkexec " prefix.
    setenv("PKEXEC_UID", "4321", 1);
    EXPECT_TRUE(RunsElevatedForAPerson());
    EXPECT_EQ(AutostartFolder(), fs::path("/etc/xdg/autostart"));
    EXPECT_EQ(AutostartExecLine(u"C:\\k.exe /silent"), "pkexec " + c + "/k.exe /silent");
    unsetenv("PKEXEC_UID");
    // Restores the test folder only if it was set before.
    if (autostart) setenv("KESTROVA_AUTOSTART_DIR", saved.c_str(), 1);
}

}  // namespace
