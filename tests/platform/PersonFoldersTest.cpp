#include "platform/PersonFolders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets a variable for the scope, or unsets it for a null value; puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

// Each base folder comes from its variable when that holds an absolute path, else from HOME.
TEST(PersonFolders, BaseFoldersFollowTheirVariablesOrHome) {
    const ScopedVariable home("HOME", "/home/ann");
    struct Case {
        const char* variable;
        fs::path (*folder)();
        const char* value;
        const char* expected;
    } cases[] = {
        {"XDG_CONFIG_HOME", PersonConfigFolder, "/cfg/", "/cfg/"},
        {"XDG_CONFIG_HOME", PersonConfigFolder, nullptr, "/home/ann/.config"},
        {"XDG_STATE_HOME", PersonStateFolder, "/st", "/st/kestrova"},
        {"XDG_STATE_HOME", PersonStateFolder, nullptr, "/home/ann/.local/state/kestrova"},
        {"XDG_STATE_HOME", PersonStateFolder, "", "/home/ann/.local/state/kestrova"},
        // A relative path would name a folder wherever the program started.
        {"XDG_STATE_HOME", PersonStateFolder, "state", "/home/ann/.local/state/kestrova"},
        {"XDG_CACHE_HOME", PersonCacheFolder, "/c", "/c/kestrova"},
        {"XDG_CACHE_HOME", PersonCacheFolder, nullptr, "/home/ann/.cache/kestrova"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)"));
        const ScopedVariable variable(c.variable, c.value);
        EXPECT_EQ(c.folder(), fs::path(c.expected));
    }
}

// Missing folders are the person's alone; an existing folder keeps its mode.
TEST(PersonFolders, MadeFoldersArePrivate) {
    const fs::path top = fs::path(getenv("KESTROVA_TEST_ROOT")) / "person";
    fs::create_directories(top / "kept");
    fs::permissions(top / "kept", fs::perms(0755));
    ASSERT_TRUE(CreatePersonFolder(top / "kept" / "a" / "b"));
    for (const fs::path& folder : {top / "kept" / "a", top / "kept" / "a" / "b"}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    EXPECT_EQ(fs::status(top / "kept").permissions(), fs::perms(0755));
    std::ofstream(top / "file") << "";
    EXPECT_FALSE(CreatePersonFolder(top / "file"));
}

// The log and the download go to the person's folders, in their Windows form on C:.
TEST(PersonFolders, LogAndDownloadFoldersInWindowsForm) {
    EXPECT_EQ(GetLogFolder(), u"C:\\home\\.local\\state\\kestrova\\log");
    EXPECT_EQ(GetDownloadFolder(), u"C:\\home\\.cache\\kestrova");
    EXPECT_TRUE(fs::is_directory(fs::path(getenv("XDG_CACHE_HOME")) / "kestrova"));
}
