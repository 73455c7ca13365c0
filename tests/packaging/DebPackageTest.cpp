// The Debian package, built from this build's programs by the script `make deb` runs, then
// installed, upgraded, removed and purged by dpkg in a throw-away root (`dpkg --root` with
// `--force-script-chrootless`: the maintainer scripts run here and honour $DPKG_ROOT). The
// test's prefix, autostart folder and C: drive are the ones the maintainer scripts use.
#include <pwd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FakeTessdrv.h"
#include "HostFiles.h"
#include "InstallTests.h"
#include "platform/DeviceControl.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// The refusal the installer must print, and also write to install.log, when the installation in
// m_appdir belongs to the package; the takeover test looks for it in both places.
constexpr char kRefusal[] = "installed from the Debian package: update it with apt";

// Single quotes keep spaces in the test's paths whole in the shell commands that RunCommand runs.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Every folder these tests make, from the package build to each dpkg root, lies below the folder
// this environment variable names.
fs::path TestRoot() {
    return std::getenv("KESTROVA_TEST_ROOT");
}

// path -> "mode owner" of every regular file in the package.
std::map<std::string, std::string> PackageFiles(const fs::path& deb) {
    // Filled from the tar-style listing: one line per entry with mode, owner/group, size, date,
    // time and path, the path beginning with "./".
    std::map<std::string, std::string> files;
    std::istringstream listing(RunCommand("dpkg-deb -c " + Quoted(deb)).output);
    std::string mode, owner, size, day, time, path;
    // Only entries whose mode begins with '-' are kept, so folders ('d') and links ('l') are
    // skipped; substr(2) drops the "./", so "./opt/kestrova/kestrova" becomes the key
    // "opt/kestrova/kestrova" with the value "-rwxr-xr-x root/root".
    while (listing >> mode >> owner >> size >> day >> time >> path) {
        if (mode[0] == '-') files[path.substr(2)] = mode + " " + owner;
    }
    return files;
}

// The regular files below a folder, relative to it.
std::set<std::string> FilesBelow(const fs::path& top) {
    std::set<std::string> files;
    // The paths are relative to top, so two trees can be compared name by name; the iterator
    // throws if top does not exist.
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), top).string());
    }
    return files;
}

// One package build is shared by every test through the static members. Each test gets its own
// dpkg database and prefix below a root named after the test.
class DebPackageTest : public ::testing::Test {
protected:
    // Built once for every test of the run: building takes a while on a busy machine.
    static void SetUpTestSuite() {
        // The script is given the output folder, the version and each built program. On success,
        // the first line of its output is the path of the .deb it made.
        const RunResult build = RunCommand(
            std::string(KESTROVA_BUILD_DEB_SCRIPT) + " " + Quoted(TestRoot() / "deb") +
            " " KESTROVA_DEB_VERSION " " KESTROVA_BUILT_MANAGER " " KESTROVA_BUILT_UPDATER
            " " KESTROVA_BUILT_DRIVER " " KESTROVA_BUILT_HELPER " " KESTROVA_BUILT_STEP);
        // The output is kept whatever the status, so each test's SetUp can show why the build
        // failed.
        m_buildOutput = new std::string(build.output);
        // A failed build leaves m_deb null, so every test then stops at SetUp's first assertion
        // with the build's output instead of using a stale package.
        if (build.status == 0)
            m_deb = new fs::path(build.output.substr(0, build.output.find('\n')));
    }

    void SetUp() override {
        // The null check must come first: the next line dereferences m_deb.
        ASSERT_NE(m_deb, nullptr) << *m_buildOutput;
        ASSERT_TRUE(fs::is_regular_file(*m_deb)) << *m_buildOutput;
        // A root per test, for example "root-MaintainerScriptsAreExecutableAndParse", so one
        // test's installed or purged package never shows in another's dpkg database.
        m_root = TestRoot() /
                 ("root-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // dpkg --root needs the info and updates folders and a status file. An empty status file
        // is a database in which no package is installed.
        fs::create_directories(m_root / "var/lib/dpkg/info");
        fs::create_directories(m_root / "var/lib/dpkg/updates");
        WriteHostFile(m_root / "var/lib/dpkg/status", "");
        // The same prefix the package's files use, opt/kestrova below the root, so the installer
        // and dpkg work on one installation.
        m_appdir = m_root / "opt/kestrova";
        const passwd* root = getpwnam("root");
        // Joined as strings because pw_dir is absolute and path's operator/ would replace m_root
        // with it: "<root>" + "/root" + "/.config/..." stays below the test's root.
        m_catalogue =
            m_root.string() + (root ? root->pw_dir : "/root") + "/.config/Morvane/kestrova.xml";
        // Where the driver file is copied for the prefix; after the takeover it must match the
        // package's drv/QelKestrova.sys.
        m_driverTarget = SystemFolderHost() / "DRIVERS" / "QelKestrova.sys";
    }

    // dpkg on the throw-away root; the libraries the package depends on are the host's.
    std::string DpkgCommand(const std::string& action) const {
        // --log=/dev/null keeps dpkg from logging outside the test root. The action is appended as
        // given, for example "-i '<deb>'" or "-r kestrova".
        return "dpkg --root=" + Quoted(m_root) +
               " --log=/dev/null --force-script-chrootless --force-depends " + action;
    }
    RunResult Dpkg(const std::string& action) const { return RunCommand(DpkgCommand(action)); }
    std::string PackageStatus() const {
        // ${Status} prints want, flag and state, such as "install ok installed". For a purged
        // package dpkg-query prints "no packages found" instead, which reaches the output because
        // RunCommand merges errors into it.
        return RunCommand("dpkg-query --root=" + Quoted(m_root) + " -W -f='${Status}' kestrova")
            .output;
    }
    // The self-extracting installer of this build, run into the same root.
    RunResult Installer(const std::string& switches) const {
        // The two variables point the installer's program folder and its system files at this
        // test's root. switches is passed as is, such as "/VerySilent /uninstall".
        return RunCommand("KESTROVA_INSTALL_DIR=" + Quoted(m_appdir) + " KESTROVA_DESTDIR=" +
                          Quoted(m_root) + " " KESTROVA_INSTALLER " " + switches);
    }
    fs::path DesktopEntry() const { return m_root / "usr/share/applications/kestrova.desktop"; }
    std::string InstallLog() const { return ReadHostFile(m_appdir / "install.log"); }

    // A box open on E: through a stand-in device.
    static void OpenBoxOnE(CFakeTessdrv& device) {
        // The attached file is C:\boxes\private.kva in NT form, and E: points at tessdrv4, the
        // number the tests give CFakeTessdrv. An ASSERT here returns only from this function, not
        // from the test.
        device.SetAttachedName("\\??\\C:\\boxes\\private.kva");
        ASSERT_EQ(0u, DefineDosDeviceRaw(u'E', u"\\Device\\tessdrv\\tessdrv4"));
    }

    // Static so they outlive each test. They stay null until SetUpTestSuite sets them and are kept
    // for the whole run.
    static inline fs::path* m_deb = nullptr;
    static inline std::string* m_buildOutput = nullptr;
    fs::path m_root;
    fs::path m_appdir;
    fs::path m_catalogue;
    fs::path m_driverTarget;
};

TEST_F(DebPackageTest, ControlFieldsNameTheVersionArchitectureAndWhatTheProgramsNeed) {
    std::map<std::string, std::string> fields;
    // Each line is "Field: value"; "Package: kestrova" gives fields["Package"] == "kestrova".
    std::istringstream control(RunCommand("dpkg-deb -f " + Quoted(*m_deb)).output);
    for (std::string line; std::getline(control, line);) {
        const size_t colon = line.find(": ");
        // Lines beginning with a space continue the previous field, such as Description's long
        // text, and are skipped. An empty line gives '\0' and no colon, so it is skipped too.
        if (line[0] != ' ' && colon != std::string::npos) {
            fields[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    // The output ends with a newline, hence the "\n" added when comparing and the size()-1 cut, so
    // "amd64\n" makes "kestrova_<version>_amd64.deb".
    const std::string arch = RunCommand("dpkg --print-architecture").output;
    EXPECT_EQ(fields["Package"], "kestrova");
    EXPECT_EQ(fields["Version"], KESTROVA_DEB_VERSION);
    EXPECT_EQ(fields["Architecture"] + "\n", arch);
    EXPECT_EQ(m_deb->filename().string(),
              "kestrova_" KESTROVA_DEB_VERSION "_" + arch.substr(0, arch.size() - 1) + ".deb");
    for (const char* field :
         {"Maintainer", "Description", "Section", "Priority", "Installed-Size"}) {
        // operator[] inserts an empty value for a field the package lacks, so a missing field
        // fails here as empty.
        EXPECT_FALSE(fields[field].empty()) << field;
    }

    // Every alternative group of Depends by its package names, versions left out.
    std::set<std::string> depends;
    std::istringstream items(fields["Depends"]);
    // Depends is split at commas. Version words are dropped, so " pkexec (>= 0.105) | policykit-1"
    // gives the words "pkexec", "(>=", "0.105)", "|", "policykit-1" and keeps "pkexec |
    // policykit-1".
    for (std::string item; std::getline(items, item, ',');) {
        std::string names;
        std::istringstream words(item);
        for (std::string word; words >> word;) {
            if (word[0] == '(' || word.back() == ')') continue;
            names += (names.empty() ? "" : " ") + word;
        }
        depends.insert(names);
    }
    // Computed from the programs' libraries, and named for what they start or load by name.
    for (const char* needed :
         {"libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6", "libcurl4",
          "libssl3", "libfuse3-3", "libpugixml1v5", "fuse3", "ntfs-3g", "pkexec | policykit-1",
          "xdg-utils", "qt6-translations-l10n"}) {
        // An exact match in the set: an alternative group must name exactly these packages in this
        // order.
        EXPECT_EQ(depends.count(needed), 1u) << needed << " in " << fields["Depends"];
    }
}

TEST_F(DebPackageTest, HoldsTheInstallersFilesInTheSamePlacesAndItsStepsScript) {
    // The map equality at the end demands exactly these regular files, each with this mode and
    // owner: no extra file and none missing.
    const std::map<std::string, std::string> expected = {
        {"opt/kestrova/kestrova", "-rwxr-xr-x root/root"},
        {"opt/kestrova/update", "-rwxr-xr-x root/root"},
        {"opt/kestrova/drv/QelKestrova.sys", "-rwxr-xr-x root/root"},
        {"opt/kestrova/libexec/setup.sh", "-rwxr-xr-x root/root"},
        {"opt/kestrova/libexec/kestrova-setup", "-rwxr-xr-x root/root"},
        {"opt/kestrova/libexec/kestrova-update-install", "-rwxr-xr-x root/root"},
        {"opt/kestrova/debian-package", "-rw-r--r-- root/root"},
        {"usr/share/applications/kestrova.desktop", "-rw-r--r-- root/root"},
        {"usr/share/icons/hicolor/scalable/apps/kestrova.svg", "-rw-r--r-- root/root"},
        {"usr/share/polkit-1/actions/com.morvane.kestrova.policy", "-rw-r--r-- root/root"},
        {"usr/share/polkit-1/actions/com.morvane.kestrova.update.policy", "-rw-r--r-- root/root"},
        {"usr/share/doc/kestrova/copyright", "-rw-r--r-- root/root"},
        {"usr/share/doc/kestrova/changelog.gz", "-rw-r--r-- root/root"},
        {"usr/share/lintian/overrides/kestrova", "-rw-r--r-- root/root"},
    };
    EXPECT_EQ(PackageFiles(*m_deb), expected);

    // The installer, run into a root of its own, puts each of its files where the package does,
    // with the same text: the two ways of installing agree.
    const fs::path unpacked = TestRoot() / "unpacked";
    // Unpacked without dpkg, as a second tree to compare the installer's files with.
    ASSERT_EQ(RunCommand("dpkg-deb -x " + Quoted(*m_deb) + " " + Quoted(unpacked)).status, 0);
    const RunResult install = Installer("/VerySilent");
    ASSERT_EQ(install.status, 0) << install.output;
    // Only the installer writes install.log, and the package does not hold it, so it is removed
    // before comparing names.
    fs::remove(m_appdir / "install.log");
    // Below opt only the names are compared; the programs' contents are not.
    for (const std::string& file : FilesBelow(m_root / "opt")) {
        EXPECT_EQ(expected.count("opt/" + file), 1u) << file;
    }
    for (const std::string& file : FilesBelow(m_root / "usr")) {
        SCOPED_TRACE(file);
        ASSERT_EQ(expected.count("usr/" + file), 1u);
        std::string text = ReadHostFile(m_root / "usr" / file);
        // The installer wrote m_root into paths such as the menu entry's Exec line. Erasing every
        // occurrence turns "<root>/opt/kestrova/kestrova" into the package's
        // "/opt/kestrova/kestrova".
        for (size_t at; (at = text.find(m_root.string())) != std::string::npos;) {
            text.erase(at, m_root.string().size());
        }
        EXPECT_EQ(text, ReadHostFile(unpacked / "usr" / file));
    }
    // One script of steps for both: the package carries the installer's own.
    EXPECT_EQ(ReadHostFile(unpacked / "opt/kestrova/libexec/setup.sh"),
              ReadHostFile(KESTROVA_SOURCE_DIR "/packaging/setup.sh"));
}

TEST_F(DebPackageTest, MaintainerScriptsAreExecutableAndParse) {
    const fs::path control = TestRoot() / "control";
    // -e extracts the control area with the maintainer scripts, and -x extracts the files, to
    // reach setup.sh.
    ASSERT_EQ(RunCommand("dpkg-deb -e " + Quoted(*m_deb) + " " + Quoted(control)).status, 0);
    const fs::path steps = TestRoot() / "steps";
    ASSERT_EQ(RunCommand("dpkg-deb -x " + Quoted(*m_deb) + " " + Quoted(steps)).status, 0);
    for (const fs::path& script : {control / "postinst", control / "prerm", control / "postrm",
                                   steps / "opt/kestrova/libexec/setup.sh"}) {
        SCOPED_TRACE(script);
        // Masking with perms::all drops the set-id and sticky bits, so the mode must be exactly
        // 0755.
        EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms(0755));
        const std::string text = ReadHostFile(script);
        // The interpreter follows "#!" up to the end of the first line: "#!/bin/sh\n" gives
        // "/bin/sh".
        const std::string shell = text.substr(2, text.find('\n') - 2);
        ASSERT_TRUE(shell == "/bin/sh" || shell == "/usr/bin/env bash") << shell;
        // -n parses without running anything, and "/usr/bin/env bash -n" passes -n to bash.
        const RunResult parse = RunCommand(shell + " -n " + Quoted(script));
        EXPECT_EQ(parse.status, 0) << parse.output;
    }
}

// No error, and none of the hardening notes (no PIE, no read-only relocations bound at load, no
// fortified functions, no stack protector) for any program in the package.
TEST_F(DebPackageTest, LintianReportsNoErrorsAndEveryProgramIsHardened) {
    // Without lintian the test fails saying so, rather than on a missing command's status.
    ASSERT_EQ(RunCommand("command -v lintian").status, 0) << "lintian is not installed";
    const RunResult lintian = RunCommand(
        "lintian --fail-on error --display-info --tag-display-limit 0 " + Quoted(*m_deb));
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos) << lintian.output;
    EXPECT_EQ(lintian.output.find("hardening-"), std::string::npos) << lintian.output;
}

// What each way of taking the package away leaves: the README's table.
TEST_F(DebPackageTest, TakesOverAnInstallerMadeInstallationThenRemoveAndPurgeKeepWhatTheyShould) {
    ASSERT_EQ(Installer("/VerySilent").status, 0);
    // What the installer-made installation has gathered.
    const fs::path container = fs::path(std::getenv("KESTROVA_C_DRIVE")) / "boxes/private.kva";
    fs::create_directories(container.parent_path());
    WriteHostFile(container, std::string(4096, 'k'));
    WriteHostFile(m_catalogue,
                  "<Root><kv_list><DefaultDataPath>D:\\b</DefaultDataPath></kv_list></Root>\n");
    fs::create_directories(m_appdir / "log");
    WriteHostFile(m_appdir / "log/log.log", "earlier log lines");
    // A download the updater left; the takeover must delete it.
    WriteHostFile(m_appdir / "Setup.exe", "an installer the updater fetched");
    WriteRegistryValuesOfAnInstallation();
    const fs::path autostartEntry = AutostartFolder() / "QelKestrova.desktop";
    // The autostart value just written is what makes this entry, so it must exist before dpkg
    // runs.
    ASSERT_TRUE(fs::exists(autostartEntry));
    // Earlier versions' entry, which started the manager through pkexec at everyone's log-on.
    const fs::path everyonesEntry = m_root / "etc/xdg/autostart/QelKestrova.desktop";
    fs::create_directories(everyonesEntry.parent_path());
    WriteHostFile(everyonesEntry, "[Desktop Entry]\nExec=pkexec /opt/kestrova/kestrova /silent\n");

    // dpkg installs over the installer-made installation, which the package's scripts take over.
    RunResult run = Dpkg("-i " + Quoted(*m_deb));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(PackageStatus(), "install ok installed");
    EXPECT_EQ(
        RunCommand("dpkg-query --root=" + Quoted(m_root) + " -S /opt/kestrova/kestrova").status, 0);
    EXPECT_EQ(ReadHostFile(m_driverTarget), ReadHostFile(m_appdir / "drv/QelKestrova.sys"));
    EXPECT_FALSE(fs::exists(m_appdir / "Setup.exe"));
    EXPECT_EQ(RunCommand(Quoted(m_appdir / "kestrova")).status, 0) << "the manager starts";

    // What a path holds after each step: takeover, apt remove, apt purge.
    struct Row {
        const char* what;
        fs::path path;
        bool afterTakeover, afterRemove, afterPurge;
    };
    const Row rows[] = {
        {"programs", m_appdir / "kestrova", true, false, false},
        {"driver file in the prefix", m_driverTarget, true, false, false},
        {"menu entry", DesktopEntry(), true, false, false},
        {"root's autostart entry", autostartEntry, true, false, false},
        {"everyone's autostart entry of earlier versions", everyonesEntry, false, false, false},
        {"drive links", PrefixFolder() / "dosdevices", true, false, false},
        {"device folders", DeviceRootFolder(), true, false, false},
        {"service database", PrefixFolder() / "services", true, false, false},
        {"locks", PrefixFolder() / "locks", true, false, false},
        {"registry", PrefixFolder() / "registry", true, true, false},
        {"log", m_appdir / "log/log.log", true, true, false},
        {"installer log", m_appdir / "install.log", true, true, false},
        {"root's catalogue", m_catalogue, true, true, true},
        {"container", container, true, true, true},
    };
    // kept is a pointer to member picking one column, so &Row::afterRemove reads each row's
    // afterRemove.
    auto check = [&](const char* step, bool Row::*kept) {
        for (const Row& row : rows) {
            EXPECT_EQ(fs::exists(row.path), row.*kept) << step << ": " << row.what;
        }
    };
    check("takeover", &Row::afterTakeover);
    EXPECT_EQ(ReadHostFile(m_appdir / "log/log.log"), "earlier log lines");
    EXPECT_NE(ReadHostFile(m_catalogue).find("D:\\b"), std::string::npos);
    uint32_t value = 0;
    EXPECT_EQ(0u, ReadDword(kProductKey, u"InitFlag", value));
    EXPECT_EQ(value, 1u);

    // The installer, by hand or from the updater, leaves an installation apt keeps alone.
    const std::string program = ReadHostFile(m_appdir / "kestrova");
    for (const char* switches : {"/VerySilent", "/VerySilent /uninstall"}) {
        SCOPED_TRACE(switches);
        run = Installer(switches);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(kRefusal), std::string::npos) << run.output;
        EXPECT_EQ(ReadHostFile(m_appdir / "kestrova"), program);
        EXPECT_TRUE(fs::exists(DesktopEntry()));
    }
    EXPECT_NE(InstallLog().find(kRefusal), std::string::npos) << InstallLog();

    run = Dpkg("-r kestrova");
    ASSERT_EQ(run.status, 0) << run.output;
    check("remove", &Row::afterRemove);
    // The registry must still be readable after removal, though the autostart value below is gone.
    EXPECT_EQ(0u, ReadDword(kProductKey, u"InitFlag", value));
    uint32_t type = 0, size = 0;
    HKEY runKey = nullptr;
    ASSERT_EQ(0u, RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &runKey));
    // A size query with no data buffer; kErrorFileNotFound means the QelKestrova value was deleted
    // from the Run key.
    EXPECT_EQ(kErrorFileNotFound, RegQueryValueEx(runKey, u"QelKestrova", &type, nullptr, &size));
    RegCloseKey(runKey);
    EXPECT_EQ(ReadHostFile(m_appdir / "log/log.log"), "earlier log lines");

    run = Dpkg("-P kestrova");
    ASSERT_EQ(run.status, 0) << run.output;
    check("purge", &Row::afterPurge);
    EXPECT_NE(PackageStatus().find("no packages found"), std::string::npos) << PackageStatus();
    // After purge both the program folder and the whole prefix are gone, yet the container and the
    // catalogue stay.
    EXPECT_FALSE(fs::exists(m_appdir));
    EXPECT_FALSE(fs::exists(PrefixFolder()));
    EXPECT_EQ(ReadHostFile(container), std::string(4096, 'k'));
}

TEST_F(DebPackageTest, UpgradeLeavesOpenBoxesOpenAndRemovalStopsWhileABoxIsInUse) {
    RunResult run = Dpkg("-i " + Quoted(*m_deb));
    ASSERT_EQ(run.status, 0) << run.output;
    // Number 4, matching the tessdrv4 that OpenBoxOnE defines E: to.
    CFakeTessdrv device(4);
    OpenBoxOnE(device);

    // The same version again goes the upgrade's way: prerm upgrade, then postinst configure.
    run = Dpkg("-i " + Quoted(*m_deb));
    ASSERT_EQ(run.status, 0) << run.output;
    // No close request reached the device, so the box stayed attached through prerm and postinst.
    EXPECT_TRUE(device.Attached());
    const auto codes = device.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), IOCTL_VDISK_CLOSE_FILE), 0);

    // With files in use, prerm fails, so dpkg keeps the package installed and nothing is removed.
    device.SetFilesInUse(true);
    run = Dpkg("-r kestrova");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("A safe box is in use"), std::string::npos) << run.output;
    EXPECT_NE(PackageStatus().find("ok installed"), std::string::npos) << PackageStatus();
    EXPECT_TRUE(fs::exists(m_appdir / "kestrova"));
    EXPECT_TRUE(device.Attached());

    device.SetFilesInUse(false);
    // Cleared so Codes() holds only the requests of the next removal.
    device.ClearRequests();
    run = Dpkg("-r kestrova");
    ASSERT_EQ(run.status, 0) << run.output;
    // The exact order: query the attached file, lock the volume, close it, dismount, unlock; a
    // close without the lock first fails this.
    EXPECT_EQ(device.Codes(), (std::vector<uint32_t>{IOCTL_VDISK_QUERY_FILE, FSCTL_LOCK_VOLUME,
                                                     IOCTL_VDISK_CLOSE_FILE, FSCTL_DISMOUNT_VOLUME,
                                                     FSCTL_UNLOCK_VOLUME}));
    // E: no longer points anywhere after the box is closed.
    EXPECT_FALSE(DriveTarget(u'E'));
    EXPECT_FALSE(fs::exists(m_appdir / "kestrova"));
}

// apt remove while the manager runs fails at once inside dpkg, saying which manager runs and
// that it must be quit; the package stays installed.
TEST_F(DebPackageTest, RemovalWhileTheManagerRunsNamesItAndStopsAtOnce) {
    RunResult run = Dpkg("-i " + Quoted(*m_deb));
    ASSERT_EQ(run.status, 0) << run.output;
    const auto started = std::chrono::steady_clock::now();
    // RunWhileAManagerRuns copies sleep over the installed program and runs it for 60 s as if uid
    // 65534 had started it through pkexec, then runs the removal while it sleeps.
    run =
        RunWhileAManagerRuns((m_appdir / "kestrova").string(), "65534", DpkgCommand("-r kestrova"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_NE(run.status, 0);
    // The expected text names the holder's pid, taken from the trailing "holder <pid>", and the
    // account of uid 65534, or "user id 65534" if that uid has no account.
    EXPECT_NE(run.output.find(RunningManagerNamed(HolderPid(run.output), 65534)), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Quit it first"), std::string::npos) << run.output;
    EXPECT_NE(PackageStatus().find("ok installed"), std::string::npos) << PackageStatus();
    EXPECT_TRUE(fs::exists(m_appdir / "kestrova"));
}

}  // namespace
