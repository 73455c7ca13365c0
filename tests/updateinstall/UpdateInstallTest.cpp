#include "updateinstall/UpdateInstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LocalServers.h"
#include "TestKeys.h"
#include "platform/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kPerson = 4242;
constexpr uid_t kOtherPerson = 4343;

// Runs a step binary as pkexec would: the person's uid in PKEXEC_UID, plus `extra`.
int RunStep(const std::string& binary, const std::vector<std::string>& args,
            std::vector<std::string> environment) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.environment = std::move(environment);
    const pid_t pid = SpawnProgram(argv, options);
    if (pid < 0) return -1;
    return WaitProgram(pid, 60000).value_or(-2);
}

class UpdateInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(KESTROVA_TEST_PRIVATE_PARENT);
        fs::permissions(KESTROVA_TEST_PRIVATE_PARENT, fs::perms(0755));
        m_folder = MakeTestFolder("person");
        m_record = MakeTestFolder("record") + "/ran";
        fs::remove(m_record);
        // The person's cache folder, theirs.
        ASSERT_EQ(chown(m_folder.c_str(), kPerson, kPerson), 0);
        m_setup = m_folder + "/Setup.exe";
        m_elsewhere = m_folder + "/elsewhere.exe";
        fs::remove(m_setup);
        fs::remove(m_elsewhere);
        // Writes how it was run: its arguments, its uid, its environment, its folder's owner
        // and mode.
        m_installer =
            "#!/bin/sh\n{ printf 'arg %s\\n' \"$@\"; echo \"uid $(id -u)\"; env | sed "
            "'s/^/env /'; stat -c 'folder %u %a' \"$(dirname \"$0\")\"; echo \"at $0\"; "
            "} > '" +
            m_record + "'\n";
    }

    // A file of `owner` with the bytes.
    void Lay(const std::string& path, const std::string& bytes, uid_t owner = kPerson) {
        WriteHostFile(path, bytes);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }

    int Run(std::vector<std::string> environment = {"PKEXEC_UID=4242"}) {
        return RunStep(KESTROVA_TEST_INSTALL_STEP, {m_setup}, std::move(environment));
    }

    bool Ran() const { return fs::exists(m_record); }

    std::vector<std::string> PrivateCopies() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(KESTROVA_TEST_PRIVATE_PARENT))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string m_folder, m_record, m_setup, m_elsewhere, m_installer;
};

}  // namespace

// Only a regular file of the person's own, read without following a link, checked on root's own
// copy and newer than the installed programs, is run; each refusal runs nothing and leaves no copy.
TEST_F(UpdateInstallTest, RunsOnlyTheCallersCheckedNewerInstaller) {
    const std::string good = SignedInstaller(m_installer);
    struct Case {
        const char* what;
        std::function<void()> lay;
        std::vector<std::string> environment;
        int exitCode;
    } cases[] = {
        // The person's updater checked the download; then the name was swapped for a link to a
        // file the person cannot otherwise hand over (here: a good one, to show the link alone
        // is refused).
        {"a link swapped in after the person's check",
         [&] {
             Lay(m_elsewhere, good);
             fs::create_symlink(m_elsewhere, m_setup);
         },
         {"PKEXEC_UID=4242"},
         kUpdateFileRefused},
        {"a FIFO swapped in",
         [&] { ASSERT_EQ(mkfifo(m_setup.c_str(), 0600), 0); },
         {"PKEXEC_UID=4242"},
         kUpdateFileRefused},
        {"another uid's file",
         [&] { Lay(m_setup, good, kOtherPerson); },
         {"PKEXEC_UID=4242"},
         kUpdateFileRefused},
        {"missing", [] {}, {"PKEXEC_UID=4242"}, kUpdateFileRefused},
        {"changed after signing",
         [&] {
             std::string tampered = good;
             tampered[tampered.size() / 3] ^= 1;
             Lay(m_setup, tampered);
         },
         {"PKEXEC_UID=4242"},
         kUpdateNotVerified},
        {"signed with another key",
         [&] { Lay(m_setup, SignedInstaller(m_installer, TestKey::Other)); },
         {"PKEXEC_UID=4242"},
         kUpdateNotVerified},
        {"unsigned", [&] { Lay(m_setup, m_installer); }, {"PKEXEC_UID=4242"}, kUpdateNotVerified},
        {"the installed version again",
         [&] {
             Lay(m_setup, SignedInstaller(m_installer, TestKey::Trusted,
                                          static_cast<uint32_t>(kProgramVersionNumber)));
         },
         {"PKEXEC_UID=4242"},
         kUpdateNotNewer},
        {"an older release",
         [&] { Lay(m_setup, SignedInstaller(m_installer, TestKey::Trusted, 1200)); },
         {"PKEXEC_UID=4242"},
         kUpdateNotNewer},
        {"not run through pkexec", [&] { Lay(m_setup, good); }, {}, kUpdateUsage},
        {"a malformed caller", [&] { Lay(m_setup, good); }, {"PKEXEC_UID=4242x"}, kUpdateUsage},
        {"the caller's own good installer",
         [&] { Lay(m_setup, good); },
         {"PKEXEC_UID=4242"},
         kUpdateInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_setup);
        fs::remove(m_elsewhere);
        fs::remove(m_record);
        c.lay();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(c.environment), c.exitCode);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(Ran(), c.exitCode == kUpdateInstalled);
        EXPECT_EQ(PrivateCopies(), std::vector<std::string>{});
    }
}

// What the person does in their own folder, as themselves: a link to a file only root may read
// (here a good installer, to show that only the link is refused), and a hard link to it. Root
// neither reads through either nor runs anything.
TEST_F(UpdateInstallTest, ThePersonsOwnLinksNeverLeadRootToAnotherFile) {
    // The person must reach their folder inside the test's machine.
    for (fs::path folder = fs::path(m_folder).parent_path();
         folder.string().starts_with(std::getenv("KESTROVA_TEST_ROOT"));
         folder = folder.parent_path())
        fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    Lay(m_elsewhere, SignedInstaller(m_installer), 0);
    auto asPerson = [](const std::string& command) {
        const std::string id = std::to_string(kPerson);
        return std::system(("setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " +
                            command + " 2>/dev/null")
                               .c_str());
    };
    const std::string links[] = {"ln -s '" + m_elsewhere + "' '" + m_setup + "'",
                                 "ln '" + m_elsewhere + "' '" + m_setup + "'"};
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        fs::remove(m_setup);
        // The kernel may refuse a hard link to another's file already; either way nothing runs.
        if (asPerson(link) == 0) {
            EXPECT_EQ(Run(), kUpdateFileRefused);
        }
        EXPECT_FALSE(Ran());
        EXPECT_EQ(PrivateCopies(), std::vector<std::string>{});
    }
    EXPECT_NE(asPerson("cat '" + m_elsewhere + "'"), 0);  // root's alone throughout
}

// The installer runs as root with /VerySilent from a copy in a folder only root can enter, with
// nothing of the caller's environment (the test build hands on only the test machine's folders),
// and the copy goes afterwards.
TEST_F(UpdateInstallTest, TheInstallerRunsFromRootsPrivateCopyWithoutTheCallersEnvironment) {
    Lay(m_setup, SignedInstaller(m_installer));
    const std::vector<std::string> environment{
        "PKEXEC_UID=4242",
        "KESTROVA_TOOL_PATH=" + m_folder,
        "LD_PRELOAD=" + m_folder + "/x.so",
        "PATH=" + m_folder,
    };
    ASSERT_EQ(Run(environment), kUpdateInstalled);
    const std::string record = ReadHostFile(m_record);
    EXPECT_NE(record.find("arg /VerySilent\n"), std::string::npos) << record;
    EXPECT_NE(record.find("uid 0\n"), std::string::npos) << record;
    EXPECT_NE(record.find("folder 0 700\n"), std::string::npos) << record;
    EXPECT_NE(record.find("at " KESTROVA_TEST_PRIVATE_PARENT "/kestrova-update."),
              std::string::npos)
        << record;
    EXPECT_EQ(record.find(m_folder + "/"), std::string::npos) << record;
    EXPECT_NE(record.find("env PATH=/usr/local/sbin:"), std::string::npos) << record;
    EXPECT_EQ(record.find("env KESTROVA_TOOL_PATH"), std::string::npos) << record;
    EXPECT_EQ(record.find("env LD_PRELOAD"), std::string::npos) << record;
    EXPECT_EQ(PrivateCopies(), std::vector<std::string>{});
    // The person's file is left as it was.
    EXPECT_EQ(ReadHostFile(m_setup), SignedInstaller(m_installer));
}

// The shipped step reads no test hook: no KESTROVA_ name is in it at all, and it trusts no test
// key.
TEST_F(UpdateInstallTest, TheShippedStepCarriesNoTestHookAndNoTestKey) {
    const std::string binary = ReadHostFile(KESTROVA_SHIPPED_INSTALL_STEP);
    ASSERT_FALSE(binary.empty());
    EXPECT_EQ(binary.find("KESTROVA_"), std::string::npos);
    Lay(m_setup, SignedInstaller(m_installer));
    EXPECT_EQ(RunStep(KESTROVA_SHIPPED_INSTALL_STEP, {m_setup}, {"PKEXEC_UID=4242"}),
              kUpdateNotVerified);
    EXPECT_FALSE(Ran());
}
