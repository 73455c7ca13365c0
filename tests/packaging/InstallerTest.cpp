// The installer built by this build, run as a user runs it, into the test's temporary machine:
// program folder, desktop files and root's home below a temporary root, the test's prefix.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeTessdrv.h"
#include "InstallTests.h"
#include "OtherPerson.h"
#include "platform/ChildProcess.h"
#include "platform/DeviceControl.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Files a failed or finished run must never leave behind.
std::vector<std::string> Leftovers(const fs::path& top) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".kestrova-new") != std::string::npos ||
            name.find(".kestrova-old") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
        m_appdir = top / "opt" / "kestrova";
        m_destdir = top / "sysroot";
        setenv("KESTROVA_INSTALL_DIR", m_appdir.c_str(), 1);
        setenv("KESTROVA_DESTDIR", m_destdir.c_str(), 1);
        unsetenv("KESTROVA_SETUP_WAIT");
        unsetenv("KESTROVA_TEST_SERVICE_REPORT");
        const passwd* root = getpwnam("root");
        m_catalogue =
            m_destdir.string() + (root ? root->pw_dir : "/root") + "/.config/Morvane/kestrova.xml";
        m_driverTarget = SystemFolderHost() / "DRIVERS" / "QelKestrova.sys";
    }
    void TearDown() override {
        // The stand-in daemon of a test that failed half-way must not outlive it.
        if (m_service) (void)StopService(m_service);  // cleanup: it may have stopped
        for (SC_HANDLE handle : {m_service, m_manager}) {
            if (handle) CloseServiceHandle(handle);
        }
    }

    RunResult Install(const std::string& switches = "/VerySilent",
                      const std::string& installer = KESTROVA_INSTALLER) {
        return RunCommand(installer + " " + switches);
    }

    fs::path Program() const { return m_appdir / "kestrova"; }
    fs::path DesktopEntry() const { return m_destdir / "usr/share/applications/kestrova.desktop"; }
    fs::path Icon() const {
        return m_destdir / "usr/share/icons/hicolor/scalable/apps/kestrova.svg";
    }
    fs::path Policy() const {
        return m_destdir / "usr/share/polkit-1/actions/com.morvane.kestrova.policy";
    }
    std::string Log() const { return ReadFile(m_appdir / "install.log"); }

    // The installed manager still starts and ends (the first steps of its start-up).
    bool ManagerRuns() const { return RunCommand(Program().string()).status == 0; }

    // The installed manager, run by `person` on a window nobody sees, where it stays (at the
    // administrator message, or the first run's prompt). Its pid once it runs, else -1.
    pid_t StartManagerAs(const COtherPerson& person) const {
        const pid_t pid =
            person.Start({Program().string()},
                         {"QT_QPA_PLATFORM=offscreen", "KESTROVA_UPDATE_URL=http://127.0.0.1:1"});
        const fs::path log = person.StateFolder() / "kestrova/log/log.log";
        for (int i = 0; pid > 0 && i < 400 && !fs::exists(log); ++i) usleep(50000);
        return pid > 0 && fs::exists(log) ? pid : -1;
    }

    // A driver service "tessdrv" whose program is the test's service stand-in at `program`.
    void StartDriverService(const fs::path& program) {
        fs::create_directories(program.parent_path());
        fs::copy_file(KESTROVA_TEST_SERVICE, program, fs::copy_options::overwrite_existing);
        ASSERT_EQ(0u, OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &m_manager));
        ServiceConfig config;
        config.serviceName = u"tessdrv";
        config.displayName = u"tessdrv";
        std::u16string windowsPath = u"C:";
        const std::string cDrive = std::getenv("KESTROVA_C_DRIVE");
        ASSERT_EQ(program.string().rfind(cDrive, 0), 0u) << "the program must lie on C:";
        for (const char c : program.string().substr(cDrive.size())) {
            windowsPath += c == '/' ? u'\\' : char16_t(c);
        }
        config.binaryPathName = windowsPath;
        ASSERT_EQ(0u, CreateService(m_manager, config, SERVICE_ALL_ACCESS, &m_service));
        ASSERT_EQ(0u, StartService(m_service));
    }
    bool DriverServiceRunning() {
        bool running = false;
        return QueryServiceRunning(m_service, running) == 0 && running;
    }

    // A box open on E: through a stand-in device.
    void OpenBoxOnE(CFakeTessdrv& device) {
        device.SetAttachedName("\\??\\C:\\boxes\\private.kva");
        ASSERT_EQ(0u, DefineDosDeviceRaw(u'E', u"\\Device\\tessdrv\\tessdrv4"));
    }

    fs::path m_appdir;
    fs::path m_destdir;
    fs::path m_catalogue;
    fs::path m_driverTarget;
    SC_HANDLE m_manager = nullptr;
    SC_HANDLE m_service = nullptr;
};

TEST_F(InstallerTest, FreshInstallLaysDownProgramsDesktopFilesAndRootsCatalogue) {
    const RunResult run = Install();
    ASSERT_EQ(run.status, 0) << run.output;

    EXPECT_EQ(ReadFile(Program()), ReadFile(KESTROVA_BUILT_MANAGER));
    EXPECT_EQ(ReadFile(m_appdir / "drv/QelKestrova.sys"), ReadFile(KESTROVA_BUILT_DRIVER));
    EXPECT_EQ(ReadFile(m_driverTarget), ReadFile(KESTROVA_BUILT_DRIVER));
    for (const fs::path& program : {Program(), m_appdir / "drv/QelKestrova.sys", m_driverTarget}) {
        EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755)) << program;
    }
    EXPECT_TRUE(ManagerRuns());

    // The menu entry starts exactly the installed program through pkexec, and validates.
    const std::string entry = ReadFile(DesktopEntry());
    EXPECT_NE(entry.find("\nExec=pkexec " + Program().string() + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=kestrova\n"), std::string::npos);
    const RunResult validation = RunCommand("desktop-file-validate " + DesktopEntry().string());
    EXPECT_EQ(validation.status, 0) << validation.output;
    EXPECT_NE(ReadFile(Icon()).find("<svg"), std::string::npos);

    // The polkit action: that program alone, with the display, always an administrator's
    // password (kept for a while), never without one.
    const std::string policy = ReadFile(Policy());
    EXPECT_NE(policy.find("<annotate key=\"org.freedesktop.policykit.exec.path\">" +
                          Program().string() + "</annotate>"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("org.freedesktop.policykit.exec.allow_gui\">true<"), std::string::npos);
    for (const char* tag : {"allow_any", "allow_inactive", "allow_active"}) {
        EXPECT_NE(policy.find("<" + std::string(tag) + ">auth_admin_keep</" + tag + ">"),
                  std::string::npos)
            << tag;
    }
    EXPECT_EQ(policy.find(">yes<"), std::string::npos);

    // The updater's installer step, root's: its own action names it alone and asks an
    // administrator every time.
    const fs::path step = m_appdir / "libexec/kestrova-update-install";
    EXPECT_EQ(ReadFile(step), ReadFile(KESTROVA_BUILT_STEP));
    EXPECT_EQ(fs::status(step).permissions() & fs::perms::all, fs::perms(0755));
    const std::string updatePolicy =
        ReadFile(m_destdir / "usr/share/polkit-1/actions/com.morvane.kestrova.update.policy");
    EXPECT_NE(updatePolicy.find("<annotate key=\"org.freedesktop.policykit.exec.path\">" +
                                step.string() + "</annotate>"),
              std::string::npos)
        << updatePolicy;
    for (const char* tag : {"allow_any", "allow_inactive", "allow_active"}) {
        EXPECT_NE(updatePolicy.find("<" + std::string(tag) + ">auth_admin</" + tag + ">"),
                  std::string::npos)
            << tag;
    }

    EXPECT_NE(ReadFile(m_catalogue).find("<DefaultDataPath></DefaultDataPath>"), std::string::npos);
    EXPECT_NE(Log().find("installation finished"), std::string::npos);
    EXPECT_EQ(Leftovers(std::getenv("KESTROVA_TEST_ROOT")), std::vector<std::string>{});
}

TEST_F(InstallerTest, AsksFirstAndRefusesWithoutATerminal) {
    struct Case {
        const char* switches;
        const char* says;
    };
    const Case cases[] = {
        {"", "no terminal to ask on"},
        {"/uninstall", "no terminal to ask on"},
        {"/Quiet", "unknown switch /Quiet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        const RunResult run = Install(c.switches);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(m_appdir));
    }
    // The switch is recognised in any letter case.
    EXPECT_EQ(Install("/verysilent").status, 0);
}

TEST_F(InstallerTest, SignedDownloadInstallsAsItIsAndNoOtherTrailerDoes) {
    const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
    const fs::path signedInstaller = top / "Setup.exe";
    // Signed as `make installer` signs, with the dotted version.
    const RunResult signing =
        RunCommand(std::string(KESTROVA_SIGN_SCRIPT) + " " + KESTROVA_INSTALLER + " " +
                   KESTROVA_TEST_SIGNING_KEY + " " + signedInstaller.string() + " 1.3.0.1");
    ASSERT_EQ(signing.status, 0) << signing.output;
    const std::string download = ReadFile(signedInstaller);
    const std::string installer = ReadFile(KESTROVA_INSTALLER);
    ASSERT_EQ(download.size(), installer.size() + 76);
    EXPECT_EQ(download.substr(0, installer.size()), installer);
    EXPECT_EQ(download.substr(installer.size(), 4), std::string("\x15\x05\0\0", 4));  // 1301
    EXPECT_EQ(download.substr(download.size() - 8), "KVSIGED2");
    const RunResult run = Install("/VerySilent", signedInstaller.string());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ManagerRuns());

    // The archive's own size check takes exactly that trailer: the earlier, shorter one and a
    // longer one are refused before anything is unpacked.
    for (const size_t cut : {size_t{4}, size_t{0}}) {
        SCOPED_TRACE(cut);
        const fs::path other = top / "other-trailer.run";
        WriteFile(other, download.substr(0, download.size() - cut) + (cut ? "" : "x"));
        fs::permissions(other, fs::perms::owner_all);
        fs::remove_all(m_appdir);
        const RunResult refused = Install("/VerySilent", other.string());
        EXPECT_NE(refused.status, 0) << refused.output;
        EXPECT_FALSE(fs::exists(Program()));
    }

    const RunResult badVersion =
        RunCommand(std::string(KESTROVA_SIGN_SCRIPT) + " " + KESTROVA_INSTALLER + " " +
                   KESTROVA_TEST_SIGNING_KEY + " " + signedInstaller.string() + " 1.3");
    EXPECT_NE(badVersion.status, 0);
}

// A user id that no account has: the files of "another user" without creating one.
uid_t UnusedUid() {
    for (uid_t uid = 4242;; ++uid) {
        if (!getpwuid(uid)) return uid;
    }
}

void GiveTo(const fs::path& path, uid_t uid) {
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0) << path;
}

TEST_F(InstallerTest, RefusesAProgramFolderThatAnotherUserCouldChange) {
    const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
    const uid_t user = UnusedUid();
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> make;  // makes the folder below a fresh base
        const char* says;
    };
    const Case cases[] = {
        {"the folder is the user's",
         [&](const fs::path& base) {
             fs::create_directories(base / "kestrova");
             GiveTo(base / "kestrova", user);
             return base / "kestrova";
         },
         "belongs to user id"},
        {"a folder above is the user's",
         [&](const fs::path& base) {
             fs::create_directories(base / "mine/kestrova");
             GiveTo(base / "mine", user);
             return base / "mine/kestrova";
         },
         "belongs to user id"},
        {"a folder above is the user's and the folder is not made yet",
         [&](const fs::path& base) {
             fs::create_directories(base / "mine");
             GiveTo(base / "mine", user);
             return base / "mine/kestrova";
         },
         "belongs to user id"},
        {"the group may write the folder",
         [&](const fs::path& base) {
             fs::create_directories(base / "kestrova");
             fs::permissions(base / "kestrova", fs::perms(0775));
             return base / "kestrova";
         },
         "may be written by others"},
        {"everybody may write the folder, even with the sticky bit",
         [&](const fs::path& base) {
             fs::create_directories(base / "kestrova");
             fs::permissions(base / "kestrova", fs::perms(01777));
             return base / "kestrova";
         },
         "may be written by others"},
        {"everybody may write a folder above, without the sticky bit",
         [&](const fs::path& base) {
             fs::create_directories(base / "shared/kestrova");
             fs::permissions(base / "shared", fs::perms(0777));
             return base / "shared/kestrova";
         },
         "may be written by others"},
        {"a link on the way",
         [&](const fs::path& base) {
             fs::create_directories(base / "real/kestrova");
             fs::create_directory_symlink(base / "real", base / "linked");
             return base / "linked/kestrova";
         },
         "is a link"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = top / ("base" + std::to_string(index++));
        fs::create_directories(base);
        const fs::path folder = c.make(base);
        setenv("KESTROVA_INSTALL_DIR", folder.c_str(), 1);
        for (const char* switches : {"/VerySilent", "/VerySilent /uninstall"}) {
            const RunResult run = Install(switches);
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find("refusing the program folder " + folder.string()),
                      std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        }
        // Nothing written: no program, no log, no desktop file, no driver file.
        EXPECT_FALSE(fs::exists(folder / "kestrova"));
        EXPECT_FALSE(fs::exists(folder / "install.log"));
        EXPECT_FALSE(fs::exists(DesktopEntry()));
        EXPECT_FALSE(fs::exists(Policy()));
        EXPECT_FALSE(fs::exists(m_driverTarget));
    }

    // A folder of root's below one that everybody may write with the sticky bit, as below /tmp.
    const fs::path sticky = top / "sticky";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    setenv("KESTROVA_INSTALL_DIR", (sticky / "kestrova").c_str(), 1);
    const RunResult run = Install();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFile(sticky / "kestrova/kestrova"), ReadFile(KESTROVA_BUILT_MANAGER));
}

// The updater's copy, Setup.exe beside a manager, installs into its own folder: not when a user
// placed it there beside a decoy.
TEST_F(InstallerTest, RefusesToInstallBesideADecoyInAUsersFolder) {
    const fs::path folder = fs::path(std::getenv("KESTROVA_TEST_ROOT")) / "downloads";
    fs::create_directories(folder);
    fs::copy_file(KESTROVA_INSTALLER, folder / "Setup.exe");
    WriteFile(folder / "kestrova", "#!/bin/sh\necho decoy\n");
    fs::permissions(folder / "kestrova", fs::perms(0755));
    for (const char* name : {"", "Setup.exe", "kestrova"}) GiveTo(folder / name, UnusedUid());
    unsetenv("KESTROVA_INSTALL_DIR");
    // Should the folder not be recognised, the default /opt/kestrova would be used: the test
    // gives it a /opt of its own, so that the host's stays untouched either way.
    const RunResult run = RunCommand(
        "unshare --mount --propagation private sh -c 'mount -t tmpfs kestrova-test /opt && cd " +
        folder.string() + " && exec ./Setup.exe /VerySilent'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("refusing the program folder " + folder.string()), std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFile(folder / "kestrova"), "#!/bin/sh\necho decoy\n");
    EXPECT_FALSE(fs::exists(folder / "install.log"));
    EXPECT_FALSE(fs::exists(DesktopEntry()));
    EXPECT_FALSE(fs::exists(Policy()));
}

TEST_F(InstallerTest, LogIsNeverWrittenThroughALink) {
    const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
    const fs::path victim = top / "victim";
    WriteFile(victim, "root's file\n");
    const fs::path planted = top / "planted";  // a link to a name nobody has made
    for (const fs::path& target : {victim, planted}) {
        SCOPED_TRACE(target);
        fs::create_directories(m_appdir);
        fs::remove(m_appdir / "install.log");
        fs::create_symlink(target, m_appdir / "install.log");
        const RunResult run = Install();
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("cannot"), std::string::npos) << run.output;
        EXPECT_EQ(ReadFile(victim), "root's file\n");
        EXPECT_FALSE(fs::exists(planted));
        EXPECT_TRUE(fs::is_symlink(m_appdir / "install.log"));
    }
}

TEST_F(InstallerTest, UpgradeKeepsCatalogueLogRegistryAndAnOpenBoxsDriver) {
    ASSERT_EQ(Install().status, 0);
    // The older version: another manager, another driver file, and what the user made of it.
    WriteFile(Program(), "#!/bin/sh\necho old manager\n");
    WriteFile(m_catalogue,
              "<Root><kv_list><DefaultDataPath>D:\\boxes</DefaultDataPath></kv_list></Root>\n");
    WriteFile(m_appdir / "log/log.log", "earlier log lines");
    // Autostart set by the older version, whose entry in the system's folder started the
    // manager through pkexec at every user's log-on.
    WriteRegistryValuesOfAnInstallation();
    const fs::path everyonesEntry = m_destdir / "etc/xdg/autostart/QelKestrova.desktop";
    WriteFile(everyonesEntry,
              "[Desktop Entry]\nType=Application\nExec=pkexec /opt/kestrova/kestrova /silent\n");

    // The driver daemon runs from the installed driver file and serves an open box.
    StartDriverService(m_driverTarget);
    CFakeTessdrv device(4);
    OpenBoxOnE(device);
    const fs::path report = fs::path(std::getenv("KESTROVA_TEST_ROOT")) / "service-started";
    setenv("KESTROVA_TEST_SERVICE_REPORT", report.c_str(), 1);

    const RunResult run = Install();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFile(Program()), ReadFile(KESTROVA_BUILT_MANAGER));
    EXPECT_EQ(ReadFile(m_driverTarget), ReadFile(KESTROVA_BUILT_DRIVER));
    EXPECT_NE(ReadFile(m_catalogue).find("D:\\boxes"), std::string::npos);
    EXPECT_EQ(ReadFile(m_appdir / "log/log.log"), "earlier log lines");
    uint32_t value = 0;
    EXPECT_EQ(0u, ReadDword(kProductKey, u"InitFlag", value));
    EXPECT_EQ(value, 1u);

    // The box stays open and its driver is not restarted.
    EXPECT_TRUE(DriverServiceRunning());
    EXPECT_FALSE(fs::exists(report));
    EXPECT_TRUE(device.Attached());
    const auto codes = device.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), IOCTL_VDISK_CLOSE_FILE), 0);
    EXPECT_NE(Log().find("a box is open"), std::string::npos) << Log();
    EXPECT_TRUE(ManagerRuns());
    // Nobody is asked for a password at log-on any more: each person's manager keeps its own.
    EXPECT_FALSE(fs::exists(everyonesEntry));
    EXPECT_TRUE(fs::is_empty(everyonesEntry.parent_path()));
}

TEST_F(InstallerTest, UpgradeRestartsTheDriverWhenNoBoxIsOpen) {
    ASSERT_EQ(Install().status, 0);
    const fs::path top = std::getenv("KESTROVA_TEST_ROOT");
    StartDriverService(fs::path(std::getenv("KESTROVA_C_DRIVE")) / "driver-stand-in");
    const fs::path report = top / "service-started";
    setenv("KESTROVA_TEST_SERVICE_REPORT", report.c_str(), 1);

    const RunResult run = Install();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(report)) << Log();
    EXPECT_TRUE(DriverServiceRunning());
}

TEST_F(InstallerTest, FailureHalfWayLeavesTheOldProgramsWorking) {
    ASSERT_EQ(Install().status, 0);
    // The older version: the same programs with a mark, so that the new ones tell apart.
    const std::string oldManager = ReadFile(KESTROVA_BUILT_MANAGER) + "older version";
    const std::string oldDriver = ReadFile(KESTROVA_BUILT_DRIVER) + "older version";
    WriteFile(Program(), oldManager);
    WriteFile(m_driverTarget, oldDriver);
    // The programs are replaced first; the menu entry cannot be (a folder holds its name).
    fs::remove(DesktopEntry());
    WriteFile(DesktopEntry() / "in-the-way", "");

    const RunResult run = Install();
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(Log().find("FAILED"), std::string::npos) << Log();
    EXPECT_EQ(ReadFile(Program()), oldManager);
    EXPECT_EQ(ReadFile(m_driverTarget), oldDriver);
    EXPECT_TRUE(ManagerRuns());
    EXPECT_EQ(Leftovers(std::getenv("KESTROVA_TEST_ROOT")), std::vector<std::string>{});
}

// A manager of any administrator makes the installer wait, then give up without a change; each
// person's manager holds a lock in their own folders, so it is the running program that counts.
TEST_F(InstallerTest, RunningManagerIsWaitedForThenNothingChanges) {
    ASSERT_EQ(Install().status, 0);
    const std::string oldManager = ReadFile(KESTROVA_BUILT_MANAGER) + "older version";
    WriteFile(Program(), oldManager);
    const COtherPerson administrator(4243, {COtherPerson::AdministratorsGroup()});
    const pid_t manager = StartManagerAs(administrator);
    ASSERT_GT(manager, 0);
    setenv("KESTROVA_SETUP_WAIT", "1", 1);

    const RunResult run = Install();
    kill(manager, SIGKILL);
    WaitProgram(manager);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(RunningManagerNamed(std::to_string(manager), 4243)),
              std::string::npos)
        << run.output;
    EXPECT_NE(Log().find("the manager is still running after 1 s; nothing was changed"),
              std::string::npos)
        << Log();
    EXPECT_EQ(ReadFile(Program()), oldManager);

    EXPECT_EQ(Install().status, 0);
    EXPECT_EQ(ReadFile(Program()), ReadFile(KESTROVA_BUILT_MANAGER));
}

// A user outside the administrators, whose manager only shows why it may not run, cannot hold the
// installation up with it; nor by holding the lock file that older versions left for everyone.
TEST_F(InstallerTest, NoUserCanStallTheInstaller) {
    ASSERT_EQ(Install().status, 0);
    const COtherPerson user(4243);
    const fs::path oldLock = PrefixFolder() / "locks" / "QelKestrova_Mutex";
    WriteFile(oldLock, "");
    chmod(oldLock.c_str(), 0644);
    const pid_t holder = user.Start({FindProgram("flock"), "--shared", "--no-fork",
                                     oldLock.string(), FindProgram("sleep"), "60"});
    const pid_t manager = StartManagerAs(user);
    setenv("KESTROVA_SETUP_WAIT", "1", 1);

    const RunResult run = Install();
    for (const pid_t pid : {holder, manager}) {
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        WaitProgram(pid);
    }
    ASSERT_GT(manager, 0);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Log().find("is still running"), std::string::npos) << Log();
    EXPECT_EQ(ReadFile(Program()), ReadFile(KESTROVA_BUILT_MANAGER));
}

TEST_F(InstallerTest, UninstallClosesBoxesAndKeepsContainersAndCatalogues) {
    ASSERT_EQ(Install().status, 0);
    const fs::path container = fs::path(std::getenv("KESTROVA_C_DRIVE")) / "boxes/private.kva";
    WriteFile(container, std::string(4096, 'k'));
    WriteFile(m_appdir / "log/log.log", "log lines");
    HKEY run = nullptr;
    ASSERT_EQ(0u, RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &run, nullptr));
    ASSERT_EQ(0u, RegSetValueEx(run, u"QelKestrova", REG_SZ, kRunCommand.data(),
                                uint32_t((kRunCommand.size() + 1) * 2)));
    const fs::path autostartEntry = AutostartFolder() / "QelKestrova.desktop";
    ASSERT_TRUE(fs::exists(autostartEntry));
    StartDriverService(m_driverTarget);
    CFakeTessdrv device(4);
    OpenBoxOnE(device);

    // A box in use: nothing is removed, and the user is told.
    device.SetFilesInUse(true);
    RunResult result = Install("/VerySilent /uninstall");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("A safe box is in use"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(Program()));
    EXPECT_TRUE(fs::exists(DesktopEntry()));
    EXPECT_TRUE(fs::exists(autostartEntry));
    EXPECT_TRUE(DriverServiceRunning());
    EXPECT_TRUE(device.Attached());
    for (const char* part : {"dosdevices", "Device", "services", "System32", "locks"})
        EXPECT_TRUE(fs::exists(PrefixFolder() / part)) << part;

    // Free again: every box is closed without force, then everything installed goes.
    device.SetFilesInUse(false);
    device.ClearRequests();
    result = Install("/VerySilent /uninstall");
    ASSERT_EQ(result.status, 0) << result.output << Log();
    EXPECT_EQ(device.Codes(), (std::vector<uint32_t>{IOCTL_VDISK_QUERY_FILE, FSCTL_LOCK_VOLUME,
                                                     IOCTL_VDISK_CLOSE_FILE, FSCTL_DISMOUNT_VOLUME,
                                                     FSCTL_UNLOCK_VOLUME}));
    EXPECT_FALSE(DriveTarget(u'E'));
    EXPECT_FALSE(DriverServiceRunning());
    SC_HANDLE gone = nullptr;
    EXPECT_EQ(kErrorServiceDoesNotExist,
              OpenService(m_manager, u"tessdrv", SERVICE_ALL_ACCESS, &gone));
    for (const fs::path& removed :
         {Program(), m_appdir / "drv", m_appdir / "libexec", m_driverTarget, DesktopEntry(), Icon(),
          Policy(), m_destdir / "usr/share/polkit-1/actions/com.morvane.kestrova.update.policy",
          autostartEntry}) {
        EXPECT_FALSE(fs::exists(removed)) << removed;
    }
    // What the programs made below the prefix to run goes too; the registry stays.
    std::vector<std::string> prefixLeft;
    for (const auto& entry : fs::directory_iterator(PrefixFolder()))
        prefixLeft.push_back(entry.path().filename().string());
    EXPECT_EQ(prefixLeft, std::vector<std::string>{"registry"});
    uint32_t type = 0, size = 0;
    EXPECT_EQ(kErrorFileNotFound, RegQueryValueEx(run, u"QelKestrova", &type, nullptr, &size));
    RegCloseKey(run);

    EXPECT_EQ(ReadFile(container), std::string(4096, 'k'));
    EXPECT_TRUE(fs::exists(m_catalogue));
    EXPECT_EQ(ReadFile(m_appdir / "log/log.log"), "log lines");
}

// A removal does not wait for a running manager: it says at once which one runs and that it must
// be quit, and removes nothing.
TEST_F(InstallerTest, UninstallWhileTheManagerRunsNamesItAndRemovesNothing) {
    ASSERT_EQ(Install().status, 0);
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = RunWhileAManagerRuns(
        Program().string(), "65534", std::string(KESTROVA_INSTALLER) + " /VerySilent /uninstall");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(RunningManagerNamed(HolderPid(run.output), 65534)), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Quit it first"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(Program()));
    EXPECT_TRUE(fs::exists(DesktopEntry()));
    EXPECT_TRUE(fs::exists(m_driverTarget));
}

// A volume the driver could not unmount (its daemon killed, say) still holds a person's files:
// the uninstall's clean-up of the prefix removes what is around it and never what is in it.
TEST_F(InstallerTest, UninstallNeverRemovesWhatIsInAMountBelowThePrefix) {
    ASSERT_EQ(Install().status, 0);
    const fs::path volume = PrefixFolder() / "Device/tessdrv/tessdrv4/volume";
    fs::create_directories(volume);
    ASSERT_EQ(RunCommand("mount -t tmpfs -o size=1m kestrova-test " + volume.string()).status, 0);
    struct Unmount {
        fs::path point;
        ~Unmount() { (void)RunCommand("umount -l " + point.string()); }
    } unmount{volume};
    // The person's own file.
    WriteFile(volume / "photo.jpg", "photo");
    ASSERT_EQ(chown((volume / "photo.jpg").c_str(), 4243, 4243), 0);

    const RunResult result = Install("/VerySilent /uninstall");
    EXPECT_EQ(result.status, 0) << result.output << Log();
    EXPECT_EQ(ReadFile(volume / "photo.jpg"), "photo");
    EXPECT_FALSE(fs::exists(PrefixFolder() / "locks"));
    EXPECT_FALSE(fs::exists(PrefixFolder() / "services"));
}

}  // namespace
