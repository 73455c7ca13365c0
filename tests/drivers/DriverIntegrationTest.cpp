// The driver daemon for real (root and /dev/fuse), through the engine's own operations and the
// formatter. A machine without them fails these tests: they never pass silently.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CheckBlock.h"
#include "engine/DriveLetters.h"
#include "engine/OpenFileInfo.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/AccessToken.h"
#include "platform/ChildProcess.h"
#include "platform/DebugOutput.h"
#include "platform/DeviceControl.h"
#include "platform/DriveInfo.h"
#include "platform/Formatter.h"
#include "platform/Library.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"
#include "support/HostFiles.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestDrives.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return file.good();
}

enum class EmptyVolumes { Counted, Ignored };

// Mount points below a folder, from the mount table; the empty volumes that a running driver
// keeps under its devices' volume/ folders are left out when ignored.
std::vector<std::string> MountsBelow(const std::string& folder,
                                     EmptyVolumes empty = EmptyVolumes::Counted) {
    std::vector<std::string> found;
    for (const auto& mount : ReadMountTable()) {
        if (empty == EmptyVolumes::Ignored && mount.source == kEmptyVolumeSource) continue;
        if (mount.mountPoint.starts_with(folder + "/")) found.push_back(mount.mountPoint);
    }
    return found;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

// Running, as opposed to gone or a zombie nobody has reaped yet.
bool IsAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

struct FormatRecord {
    std::vector<uint32_t> percents;
    int done = -1;
};
FormatRecord* g_record = nullptr;

uint8_t RecordFormat(uint32_t command, uint32_t, void* info) {
    if (command == kFmifsProgress) g_record->percents.push_back(*static_cast<uint32_t*>(info));
    if (command == kFmifsDone) g_record->done = *static_cast<uint8_t*>(info);
    return 1;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the driver tests need root";
        ASSERT_EQ(access("/dev/fuse", R_OK | W_OK), 0) << "the driver tests need /dev/fuse";
        m_root = std::getenv("KESTROVA_TEST_ROOT");
        // Whatever a failed or timed-out test leaves is found by the clean-up fixture.
        fs::create_directories(KESTROVA_TEST_LEFTOVERS_DIR);
        WriteFile(std::string(KESTROVA_TEST_LEFTOVERS_DIR) + "/" + std::to_string(getpid()),
                  m_root);
        fs::create_directories(m_root + "/c/boxes");
        // Boxes show below the test's own media folder, for root unless a test names a person.
        m_media = m_root + "/media";
        setenv("KESTROVA_MEDIA_ROOT", m_media.c_str(), 1);
        for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID", "SUDO_USER"}) unsetenv(name);
        m_catalogue = std::make_unique<SafeBoxCatalogue>(u"C:\\catalogue.xml");
        StartDaemon();
    }

    void TearDown() override {
        StopDaemon();
        EXPECT_TRUE(MountsBelow(PrefixFolder().string()).empty());
        for (char16_t l = u'A'; l <= u'Z'; ++l) {
            const auto target = DriveTarget(l);
            EXPECT_FALSE(target && IsDevicePath(*target)) << "letter left bound: " << char(l);
        }
        std::remove(
            (std::string(KESTROVA_TEST_LEFTOVERS_DIR) + "/" + std::to_string(getpid())).c_str());
    }

    void StartDaemon(std::vector<std::string> environment = {}) {
        m_daemon = SpawnProgram({KESTROVA_DRIVER_PATH}, {.stdoutFd = -1,
                                                         .stderrFd = -1,
                                                         .dieWithParent = false,
                                                         .environment = std::move(environment)});
        ASSERT_GT(m_daemon, 0);
        ASSERT_TRUE(WaitForDevices()) << "the daemon did not come up";
    }

    // Up when the last device answers; a killed daemon's socket files refuse connections.
    bool WaitForDevices() {
        const std::string socketPath = DeviceControlSocketHost(kDeviceCount - 1);
        const auto address = MakeUnixSocketAddress(socketPath);
        if (!address) return false;
        for (int i = 0; i < 1000; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool answered = connect(fd, address->Get(), address->length) == 0;
            close(fd);
            if (answered) return true;
            if (WaitProgram(m_daemon, 0)) return false;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void StopDaemon() {
        if (m_daemon <= 0) return;
        kill(m_daemon, SIGTERM);
        if (!WaitProgram(m_daemon, 30000)) {
            kill(m_daemon, SIGKILL);
            WaitProgram(m_daemon);
        }
        m_daemon = -1;
    }

    SafeBox NewBox(const std::u16string& name, uint32_t sizeMB, char16_t letter,
                   const std::u16string& password) {
        SafeBox box;
        box.name = name;
        box.sizeMB = sizeMB;
        box.path = u"C:\\boxes\\" + name + u".kva";
        box.driveLetter = letter;
        box.password = password;
        box.valid = 1;
        return box;
    }

    // AddNew, OpenBox and FormatEx, as the creation worker runs them; the box stays open.
    char16_t CreateAndFormat(const SafeBox& box, bool quick) {
        EXPECT_TRUE(m_catalogue->AddNew(box));
        bool letterBusy = true;
        EXPECT_TRUE(m_catalogue->OpenBox(box.name, box.password, true, letterBusy));
        SafeBox opened;
        EXPECT_TRUE(m_catalogue->Find(box.name, opened));
        const char16_t letter = opened.mountedLetter;
        FormatRecord record;
        g_record = &record;
        EXPECT_TRUE(Format(letter, box.name, quick));
        g_record = nullptr;
        if (!quick) {
            EXPECT_GT(record.percents.size(), 10u);
            EXPECT_TRUE(std::is_sorted(record.percents.begin(), record.percents.end()));
        }
        EXPECT_EQ(record.percents.back(), 100u);
        return letter;
    }

    bool Format(char16_t letter, const std::u16string& label, bool quick) {
        HMODULE fmifs = LoadLibraryW(u"fmifs.dll");
        EXPECT_NE(fmifs, nullptr);
        auto formatEx = reinterpret_cast<PFORMATEX>(GetProcAddress(fmifs, "FormatEx"));
        EXPECT_NE(formatEx, nullptr);
        if (!formatEx) return false;
        FormatRecord record;
        FormatRecord* outer = g_record;
        g_record = outer ? outer : &record;
        std::u16string root = u"?:\\";
        root[0] = letter;
        formatEx(root.c_str(), 12, u"NTFS", label.c_str(), quick ? 1 : 0, 0, RecordFormat);
        const bool done = g_record->done == 1;
        g_record = outer;
        return done;
    }

    // An open request naming `path`, with `container` beside it (by default the file at
    // `path`, opened for reading and writing as the manager hands it over).
    uint32_t RawOpen(char16_t letter, const std::u16string& password, const SafeBox& box,
                     const std::u16string& path, int container = -2) {
        CVolumeHandle volume;
        if (volume.Open(letter, VolumeAccess::ReadWrite) != 0) return 0xFFFFFFFF;
        const auto request =
            BuildOpenFileInfo(kSafeBoxKeyTag, password, uint64_t{box.sizeMB} << 20, path);
        const CUniqueFd own(container == -2 ? open(HostOf(path).c_str(), O_RDWR | O_CLOEXEC) : -1);
        return volume.Control(IOCTL_VDISK_OPEN_FILE, request.data(),
                              static_cast<uint32_t>(request.size()), nullptr, 0, nullptr, {},
                              container == -2 ? own.Get() : container);
    }

    // The administrators' group; a free group id stands in on a machine without sudo, wheel or
    // admin, named to the daemon (which brings the prefix's folders to it) and to this process.
    gid_t Administrators() {
        if (const std::optional<uint32_t> group = AdministratorsGroupId()) return *group;
        gid_t free = 4242;
        while (getgrgid(free)) ++free;
        setenv("KESTROVA_ADMIN_GID", std::to_string(free).c_str(), 1);
        StopDaemon();
        StartDaemon();
        return free;
    }

    // The desktop person the manager works for, as sudo names them (no account needed).
    void ActFor(uid_t uid, const std::string& name) {
        setenv("SUDO_UID", std::to_string(uid).c_str(), 1);
        setenv("SUDO_GID", std::to_string(uid).c_str(), 1);
        setenv("SUDO_USER", name.c_str(), 1);
    }

    std::string m_root;
    std::string m_media;
    pid_t m_daemon = -1;
    std::unique_ptr<SafeBoxCatalogue> m_catalogue;
    CMessageBoxRecorder m_messages;
};

TEST_F(DriverTest, CreatedBoxKeepsItsFilesAcrossCloseAndOpen) {
    const SafeBox box = NewBox(u"资料", 96, u'E', u"口令pw");
    ASSERT_TRUE(m_catalogue->AddNew(box));
    const std::string containerPath = HostOf(box.path);
    const std::string checkBlock = ReadHostFile(containerPath).substr(448, 64);
    bool letterBusy = false;
    ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, true, letterBusy));
    SafeBox opened;
    ASSERT_TRUE(m_catalogue->Find(box.name, opened));
    ASSERT_EQ(opened.mountedLetter, u'E');
    EXPECT_EQ(QueryPartitionType(u'E'), 0);  // no file system yet

    FormatRecord record;
    g_record = &record;
    ASSERT_TRUE(Format(u'E', box.name, false));
    g_record = nullptr;
    EXPECT_GT(record.percents.size(), 10u);
    EXPECT_TRUE(std::is_sorted(record.percents.begin(), record.percents.end()));
    EXPECT_EQ(record.percents.back(), 100u);
    EXPECT_EQ(QueryPartitionType(u'E'), kPartitionTypeNtfs);

    // Owner root, the administrators' group, nothing for other users.
    struct stat st;
    ASSERT_EQ(stat(HostOf(u"E:\\").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07, 0u);

    std::string big(3 * 1024 * 1024 + 123, '\0');
    std::mt19937 random(1);
    for (auto& c : big) c = static_cast<char>(random());
    const std::string marker = "PLAINTEXT-MARKER-that-must-stay-inside-the-box";
    ASSERT_TRUE(fs::create_directory(HostOf(u"E:\\文件夹")));
    ASSERT_TRUE(WriteFile(HostOf(u"E:\\文件夹\\中文名字.txt"), marker));
    ASSERT_TRUE(WriteFile(HostOf(u"E:\\big.bin"), big));

    bool inUse = true;
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    EXPECT_FALSE(DriveTarget(u'E'));

    const std::string container = ReadHostFile(containerPath);
    EXPECT_EQ(container.size(), uint64_t{box.sizeMB} << 20);
    EXPECT_EQ(container.substr(448, 64), checkBlock);
    EXPECT_EQ(container.find(marker), std::string::npos);
    EXPECT_EQ(container.find(big.substr(1000, 64)), std::string::npos);

    // The driver itself refuses a wrong key, even past the manager's check block.
    ASSERT_EQ(DefineDrive(u'F', DeviceFolderHost(5)), 0u);
    EXPECT_EQ(RawOpen(u'F', u"口令PW", box, box.path), 5u);
    QueryReply reply{};
    EXPECT_FALSE(QueryAttachedFile(u'F', reply));
    ASSERT_EQ(RemoveDrive(u'F'), 0u);
    EXPECT_EQ(ReadHostFile(containerPath), container);

    ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, false, letterBusy));
    EXPECT_EQ(ReadHostFile(HostOf(u"E:\\文件夹\\中文名字.txt")), marker);
    EXPECT_EQ(ReadHostFile(HostOf(u"E:\\big.bin")), big);
    ASSERT_TRUE(QueryAttachedFile(u'E', reply));
    EXPECT_EQ(AttachedFileName(reply), u"\\??\\" + box.path);
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
}

// A drive without a file system (nothing attached, never formatted, locked for closing) reads
// as empty and refuses every write: nothing a user writes there reaches the host's disk.
TEST_F(DriverTest, VolumeWithoutFileSystemTakesNoWriteAndNothingReachesThePrefix) {
    const std::string marker = "PLAINTEXT-that-must-never-reach-the-host";
    auto expectNoWrite = [&](char16_t letter) {
        std::u16string root = u"?:\\";
        root[0] = letter;
        const std::string host = HostOf(root);
        std::error_code ec;
        EXPECT_TRUE(fs::is_directory(host, ec));
        EXPECT_TRUE(fs::is_empty(host, ec));
        EXPECT_FALSE(WriteFile(host + "/plain.txt", marker));
        EXPECT_NE(mkdir((host + "/plain-folder").c_str(), 0755), 0);
        std::u16string fileSystem;
        EXPECT_FALSE(GetVolumeFileSystemName(root, fileSystem)) << Utf8FromText(fileSystem);
    };

    {
        SCOPED_TRACE("a letter bound to a device with nothing attached");
        ASSERT_EQ(DefineDrive(u'N', DeviceFolderHost(13)), 0u);
        expectNoWrite(u'N');
        ASSERT_EQ(RemoveDrive(u'N'), 0u);
    }
    const SafeBox box = NewBox(u"unformatted", 64, u'O', u"pw");
    ASSERT_TRUE(m_catalogue->AddNew(box));
    bool letterBusy = false;
    ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, false, letterBusy));
    {
        SCOPED_TRACE("a box that was never formatted");
        expectNoWrite(u'O');
    }
    ASSERT_TRUE(Format(u'O', box.name, true));
    ASSERT_TRUE(WriteFile(HostOf(u"O:\\inside.txt"), "inside"));
    {
        SCOPED_TRACE("a box locked for closing");
        CVolumeHandle volume;
        ASSERT_EQ(volume.Open(u'O', VolumeAccess::ReadWrite), 0u);
        ASSERT_EQ(volume.Control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0), 0u);
        expectNoWrite(u'O');
        ASSERT_EQ(volume.Control(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0), 0u);
    }
    EXPECT_EQ(ReadHostFile(HostOf(u"O:\\inside.txt")), "inside");
    bool inUse = false;
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));

    // With the daemon gone nothing is mounted: whatever was written below the prefix shows.
    StopDaemon();
    ASSERT_TRUE(MountsBelow(PrefixFolder().string()).empty());
    for (unsigned n = 0; n < kDeviceCount; ++n)
        EXPECT_TRUE(fs::is_empty(DeviceFolderHost(n) + "/volume")) << n;
    for (const auto& entry : fs::recursive_directory_iterator(PrefixFolder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "plain.txt" && name != "plain-folder") << entry.path();
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadHostFile(entry.path()).find(marker), std::string::npos) << entry.path();
        }
    }
    EXPECT_EQ(ReadHostFile(HostOf(box.path)).find(marker), std::string::npos);
}

// Runs a command as another user (no account needed: setpriv takes the numbers) and returns
// its exit status and standard output.
std::pair<int, std::string> RunAs(uid_t uid, std::optional<gid_t> group,
                                  const std::string& command) {
    const std::string id = std::to_string(uid);
    const std::string groups = group ? "--groups=" + std::to_string(*group) : "--clear-groups";
    FILE* pipe = popen(
        ("setpriv --reuid=" + id + " --regid=" + id + " " + groups + " " + command + " 2>/dev/null")
            .c_str(),
        "r");
    if (!pipe) return {-1, {}};
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The desktop user's file manager runs in the administrators' group without root: it opens the
// drive. Any other user reaches neither the drive nor the drive map.
TEST_F(DriverTest, AdministratorsReadAnOpenBoxAndOtherUsersSeeNothing) {
    const std::optional<uint32_t> administrators = Administrators();
    // The temporary machine is root's alone; the users must reach the prefix in it.
    for (const std::string& folder : {m_root, m_root + "/c"}) chmod(folder.c_str(), 0755);

    const SafeBox box = NewBox(u"shared", 64, u'P', u"pw");
    CreateAndFormat(box, true);
    const std::string file = HostOf(u"P:\\给管理员.txt");
    ASSERT_TRUE(WriteFile(file, "for administrators"));
    const std::string device = DeviceFolderHost(15);

    constexpr uid_t kAdministrator = 4243, kOther = 4244;
    EXPECT_EQ(RunAs(kAdministrator, *administrators, "cat '" + file + "'"),
              std::make_pair(0, std::string("for administrators")));
    EXPECT_EQ(RunAs(kAdministrator, *administrators, "ls '" + HostOf(u"P:\\") + "'").first, 0);
    // The decrypted disk, the control socket and the drive map stay root's.
    const std::string connect =
        "python3 -c 'import socket,sys; "
        "socket.socket(socket.AF_UNIX).connect(sys.argv[1])' '" +
        device + "/control'";
    for (const std::string& rootsOnly :
         {connect, "head -c 1 '" + device + "/raw/disk'", "ls '" + device + "/raw'",
          "ls '" + DosDevicesFolder().string() + "'",
          "readlink '" + DriveLinkPath(u'P').string() + "'"}) {
        SCOPED_TRACE(rootsOnly);
        EXPECT_NE(RunAs(kAdministrator, *administrators, rootsOnly).first, 0);
    }
    for (const std::string& command : {connect, "cat '" + file + "'", "ls '" + device + "'",
                                       "ls '" + DeviceRootFolder().string() + "'"}) {
        SCOPED_TRACE(command);
        const auto [status, output] = RunAs(kOther, std::nullopt, command);
        EXPECT_NE(status, 0);
        EXPECT_EQ(output, "");
    }
    bool inUse = false;
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    unsetenv("KESTROVA_ADMIN_GID");
}

// The per-mount options (nosuid, nodev, ...) of the topmost mount on a point.
std::string MountOptionsOf(const std::string& point) {
    std::ifstream table("/proc/self/mountinfo");
    std::string found;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string skip, mountPoint, options;
        fields >> skip >> skip >> skip >> skip >> mountPoint >> options;
        for (size_t at; (at = mountPoint.find("\\040")) != std::string::npos;)
            mountPoint.replace(at, 4, " ");
        if (mountPoint == point) found = options;
    }
    return found;
}

bool HasOptions(const std::string& options, std::initializer_list<const char*> wanted) {
    const std::string list = "," + options + ",";
    return std::all_of(wanted.begin(), wanted.end(), [&](const char* option) {
        return list.find("," + std::string(option) + ",") != std::string::npos;
    });
}

// The person who opened a box owns its files (times survive their copies) and finds it at
// /media/<person>/<box name>; a close under files held there is refused, then removes it all.
TEST_F(DriverTest, AnOpenBoxIsItsPersonsDriveInTheirMediaFolder) {
    const gid_t administrators = Administrators();
    for (const std::string& folder : {m_root, m_root + "/c"}) chmod(folder.c_str(), 0755);
    constexpr uid_t kPerson = 4245, kOther = 4246;
    ActFor(kPerson, "kestrova-person");
    const SafeBox box = NewBox(u"照片 2024", 64, u'R', u"pw");
    const char16_t letter = CreateAndFormat(box, true);

    const std::string personFolder = m_media + "/kestrova-person";
    const std::string shown = personFolder + "/照片 2024";
    std::string told;
    ASSERT_TRUE(QueryShownFolder(letter, told));
    EXPECT_EQ(told, shown);
    struct stat st {};
    ASSERT_EQ(lstat(personFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, kPerson);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    for (const std::string& point : {shown, HostOf(u"R:\\")}) {
        SCOPED_TRACE(point);
        EXPECT_TRUE(HasOptions(MountOptionsOf(point), {"nosuid", "nodev"}))
            << MountOptionsOf(point);
    }

    // 981173106 is 2001-02-03 04:05:06 UTC.
    const std::string work =
        "sh -c 'cd \"" + shown +
        "\" && echo hi > a.txt && touch -d @981173106 a.txt && "
        "cp -a a.txt b.txt && mkdir d && mv b.txt d/c.txt && chmod 600 a.txt && "
        "stat -c %Y d/c.txt a.txt'";
    EXPECT_EQ(RunAs(kPerson, std::nullopt, work),
              std::make_pair(0, std::string("981173106\n981173106\n")));
    ASSERT_EQ(stat((shown + "/d/c.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kPerson);
    EXPECT_EQ(st.st_gid, administrators);
    // Other administrators keep their group's access; nobody else gets in.
    EXPECT_EQ(RunAs(4247, administrators, "cat '" + HostOf(u"R:\\a.txt") + "'"),
              std::make_pair(0, std::string("hi\n")));
    EXPECT_NE(RunAs(kOther, std::nullopt, "ls '" + shown + "'").first, 0);

    const int held = open((shown + "/d/c.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    bool inUse = false;
    EXPECT_FALSE(m_catalogue->CloseBox(box.name, false, inUse));
    EXPECT_TRUE(inUse);
    ASSERT_TRUE(QueryShownFolder(letter, told));  // still open, still shown
    EXPECT_EQ(ReadHostFile(told + "/a.txt"), "hi\n");
    close(held);
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    EXPECT_TRUE(MountsBelow(m_media).empty());
    EXPECT_FALSE(fs::exists(shown));
}

// Root mounts for the person: whatever the box is called, its folder lies directly inside the
// person's folder, and a person's folder that is not root's alone is not mounted in.
TEST_F(DriverTest, BoxNamesMountOnlyInsideThePersonsOwnFolder) {
    ActFor(4245, "kestrova-person");
    const std::string personFolder = m_media + "/kestrova-person";
    const struct {
        std::u16string name;
        std::string folder;
    } cases[] = {{u"..", "__"}, {u"a/b", "a_b"}, {u"a_b", "a_b (2)"}, {u"../../etc", ".._.._etc"}};
    char16_t letter = u'S';
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8FromText(c.name));
        SafeBox box = NewBox(c.name, 16, letter++, u"pw");
        box.path = u"C:\\boxes\\case" + TextFromUtf8(std::to_string(n++)) + u".kva";
        CreateAndFormat(box, true);
        std::string told;
        ASSERT_TRUE(QueryShownFolder(box.driveLetter, told));
        EXPECT_EQ(told, personFolder + "/" + c.folder);
    }
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(m_media)) made.push_back(entry.path().string());
    EXPECT_EQ(made, std::vector<std::string>{personFolder});
    EXPECT_EQ(MountsBelow(m_media).size(), std::size(cases));
    EXPECT_FALSE(fs::exists(m_root + "/etc"));
    auto closeAll = [this] {
        for (const SafeBox& box : m_catalogue->Boxes()) {
            bool inUse = false;
            EXPECT_TRUE(m_catalogue->CloseBox(box.name, false, inUse)) << Utf8FromText(box.name);
            EXPECT_TRUE(m_catalogue->Remove(box.name));
        }
        EXPECT_TRUE(MountsBelow(m_media).empty());
    };
    closeAll();

    // A person's folder that is a link, or that others may write in, is left alone.
    fs::create_directories(m_root + "/elsewhere");
    ASSERT_EQ(symlink((m_root + "/elsewhere").c_str(), (m_media + "/linked").c_str()), 0);
    ASSERT_EQ(mkdir((m_media + "/open").c_str(), 0777), 0);
    ASSERT_EQ(chmod((m_media + "/open").c_str(), 0777), 0);
    for (const char* person : {"linked", "open"}) {
        SCOPED_TRACE(person);
        ActFor(4248, person);
        const SafeBox box = NewBox(TextFromUtf8(person), 16, letter++, u"pw");
        CreateAndFormat(box, true);
        std::string told;
        EXPECT_FALSE(QueryShownFolder(box.driveLetter, told)) << told;
    }
    EXPECT_TRUE(fs::is_empty(m_root + "/elsewhere"));
    EXPECT_TRUE(fs::is_empty(m_media + "/open"));
    closeAll();
}

namespace {

// A container from before space was reserved at creation: sparse, so that its host may fill up
// under the open box. Taken into the catalogue as append takes it.
SafeBox ImportSparseBox(SafeBoxCatalogue& catalogue, const std::u16string& name, uint32_t sizeMB,
                        char16_t letter, const std::u16string& folder) {
    SafeBox box;
    box.name = name;
    box.sizeMB = sizeMB;
    box.path = folder + u"\\" + name + u".kva";
    box.driveLetter = letter;
    box.password = u"pw";
    box.valid = 1;
    const std::string host = HostOf(box.path);
    const CheckBlock block = ComputeCheckBlock(ToAnsi(box.keyTag), ToAnsi(box.password));
    WriteHostFile(host, std::string(448, '\0') + std::string(block.data(), block.size()));
    fs::resize_file(host, uintmax_t{sizeMB} << 20);
    chmod(host.c_str(), 0600);
    EXPECT_TRUE(catalogue.Import(box));
    return box;
}

}  // namespace

// A full format on a host disk without room fails and says why; its close says the writes
// were lost, and the next finds the box detached.
TEST_F(DriverTest, FullFormatOnAFullHostDiskSaysSo) {
    const CSmallHostDisk host("c/small", 8);
    ASSERT_TRUE(host.Mounted());
    const SafeBox box = ImportSparseBox(*m_catalogue, u"full", 64, u'Q', u"C:\\small");
    bool letterBusy = false;
    ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, false, letterBusy));
    std::u16string said;
    const DebugOutputSink previous =
        SetDebugOutputSink([&said](std::u16string_view text) { said += text; });
    EXPECT_FALSE(Format(u'Q', box.name, false));
    SetDebugOutputSink(previous);
    EXPECT_NE(said.find(u"ErrCode=0x00000070(磁盘空间不足。)"), std::u16string::npos)
        << Utf8FromText(said);
    bool inUse = false;
    EXPECT_FALSE(m_catalogue->CloseBox(box.name, true, inUse));
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, true, inUse));
}

// An open box whose host fills up: the copy into it seems to succeed (the kernel's caches take
// it), but the container never gets it. The close must not say the box closed whole: without
// force it fails and the box stays open to copy files out; a forced close detaches and fails.
TEST_F(DriverTest, BoxWhoseHostFillsUpStaysOpenAndItsCloseFails) {
    const CSmallHostDisk host("c/small", 40);
    ASSERT_TRUE(host.Mounted());
    const SafeBox box = ImportSparseBox(*m_catalogue, u"fills", 64, u'R', u"C:\\small");
    bool letterBusy = false;
    ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, false, letterBusy));
    ASSERT_TRUE(Format(u'R', box.name, true));
    const std::string kept = HostOf(u"R:\\kept.txt");
    ASSERT_TRUE(WriteFile(kept, "kept"));
    {
        // More than the host has left, written as cp writes: every write answers success.
        std::mt19937 random(29);
        std::string chunk(1 << 20, '\0');
        const int fd = open(HostOf(u"R:\\big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 48; ++i) {
            for (char& c : chunk) c = char(random());
            EXPECT_EQ(write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size())) << i;
        }
        EXPECT_EQ(close(fd), 0);
    }

    bool inUse = true;
    EXPECT_FALSE(m_catalogue->CloseBox(box.name, false, inUse));
    EXPECT_FALSE(inUse);
    // Still open: the volume comes back once the close's handle has gone.
    for (int i = 0; i < 500 && !fs::exists(kept); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ReadHostFile(kept), "kept");
    SafeBox listed;
    ASSERT_TRUE(m_catalogue->Find(box.name, listed));
    EXPECT_EQ(listed.mountedLetter, u'R');

    EXPECT_FALSE(m_catalogue->CloseBox(box.name, true, inUse));
    EXPECT_FALSE(fs::exists(kept));  // detached all the same
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, true, inUse));
    EXPECT_FALSE(DriveTarget(u'R'));
}

TEST_F(DriverTest, LockIsRefusedWhileTheVolumeIsInUseAndForceClosesAnyway) {
    const SafeBox box = NewBox(u"busy", 64, u'G', u"pw");
    const char16_t letter = CreateAndFormat(box, true);
    ASSERT_EQ(letter, u'G');
    const std::string file = HostOf(u"G:\\held.txt");
    ASSERT_TRUE(WriteFile(file, "held"));

    enum class Holder { OpenFile, WorkingFolder };
    for (const Holder holder : {Holder::OpenFile, Holder::WorkingFolder}) {
        SCOPED_TRACE(holder == Holder::OpenFile ? "open file" : "working folder");
        pid_t child = -1;
        int fd = -1;
        if (holder == Holder::OpenFile) {
            fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
        } else {
            const std::string folder = HostOf(u"G:\\");
            child = fork();
            if (child == 0) {
                if (chdir(folder.c_str()) != 0) _exit(1);
                pause();
                _exit(0);
            }
            std::this_thread::sleep_for(100ms);
        }
        bool inUse = false;
        EXPECT_FALSE(m_catalogue->CloseBox(box.name, false, inUse));
        EXPECT_TRUE(inUse);
        EXPECT_EQ(ReadHostFile(file), "held");  // the refused lock left the volume alone
        if (fd >= 0) close(fd);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    // A lock belongs to the handle that took it: another handle cannot take it meanwhile, and
    // the volume returns when the first handle goes without closing.
    {
        CVolumeHandle first, second;
        ASSERT_EQ(first.Open(u'G', VolumeAccess::ReadWrite), 0u);
        ASSERT_EQ(second.Open(u'G', VolumeAccess::ReadWrite), 0u);
        ASSERT_EQ(first.Control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0), 0u);
        EXPECT_NE(second.Control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0), 0u);
    }
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ReadHostFile(file), "held");

    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool inUse = false;
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, true, inUse));
    EXPECT_FALSE(DriveTarget(u'G'));
    EXPECT_LT(pwrite(fd, "late", 4, 0), 4);  // the forced close took the file away
    close(fd);
    EXPECT_TRUE(MountsBelow(DeviceFolderHost(6), EmptyVolumes::Ignored).empty());
}

TEST_F(DriverTest, NewBoxOverAnOpenBoxesContainerFailsAndTheBoxKeepsItsFiles) {
    const SafeBox box = NewBox(u"kept", 64, u'O', u"pw");
    const char16_t letter = CreateAndFormat(box, true);
    ASSERT_TRUE(WriteFile(HostOf(u"O:\\file.txt"), "still here"));
    const std::string containerPath = HostOf(box.path);
    struct stat before;
    ASSERT_EQ(stat(containerPath.c_str(), &before), 0);

    SafeBox intruder = NewBox(u"intruder", 8, 0, u"other");
    intruder.path = box.path;
    EXPECT_FALSE(m_catalogue->AddNew(intruder));
    SafeBox found;
    EXPECT_FALSE(m_catalogue->Find(intruder.name, found));
    struct stat after;
    ASSERT_EQ(stat(containerPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);

    bool inUse = false;
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    bool letterBusy = false;
    ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, false, letterBusy));
    EXPECT_EQ(ReadHostFile(HostOf(u"O:\\file.txt")), "still here");
    EXPECT_EQ(letter, u'O');
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
}

TEST_F(DriverTest, RestartedManagerFindsTheOpenBox) {
    const SafeBox box = NewBox(u"again", 64, u'H', u"pw");
    CreateAndFormat(box, true);
    SafeBoxCatalogue restarted(u"C:\\catalogue.xml");
    ASSERT_TRUE(restarted.Load());
    SafeBox found;
    ASSERT_TRUE(restarted.Find(box.name, found));
    EXPECT_EQ(found.mounted, 1);
    EXPECT_EQ(found.mountedLetter, u'H');
    bool inUse = false;
    EXPECT_TRUE(restarted.CloseBox(box.name, false, inUse));
}

TEST_F(DriverTest, DriverRefusesBoxInsideABoxNamesTooLongAndSecondAttachments) {
    const SafeBox box = NewBox(u"outer", 64, u'I', u"pw");
    CreateAndFormat(box, true);
    ASSERT_TRUE(WriteFile(HostOf(u"I:\\inner.kva"), std::string(8 << 20, '\0')));
    ASSERT_EQ(DefineDrive(u'J', DeviceFolderHost(9)), 0u);
    SafeBox inner = box;
    inner.sizeMB = 8;
    // On a FUSE file system (the open box's own volume): the daemon would wait on itself.
    EXPECT_EQ(RawOpen(u'J', u"pw", inner, u"I:\\inner.kva"), 87u);
    EXPECT_EQ(RawOpen(u'J', u"pw", box, box.path), 32u);  // already attached to I:

    const std::u16string longPath = u"C:\\boxes\\" + std::u16string(300 - 9, u'a');
    EXPECT_NE(RawOpen(u'J', u"pw", inner, longPath, open(HostOf(box.path).c_str(), O_RDWR)), 0u);
    QueryReply reply{};
    EXPECT_FALSE(QueryAttachedFile(u'J', reply));
    ASSERT_EQ(RemoveDrive(u'J'), 0u);
    bool inUse = false;
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
}

// The container comes only as a descriptor beside the request, and only one open for reading
// and writing on a regular file of the box's size is taken. The request's path is a name: the
// daemon opens nothing there, not even a FIFO that would hang it.
TEST_F(DriverTest, DriverTakesItsContainerOnlyAsAFittingDescriptor) {
    const SafeBox box = NewBox(u"target", 8, u'N', u"pw");
    ASSERT_TRUE(m_catalogue->AddNew(box));  // fresh: a taken descriptor would key it
    const std::string target = HostOf(box.path);
    const std::string before = ReadHostFile(target);
    const std::string folder = m_root + "/c/boxes";
    ASSERT_EQ(mkfifo((folder + "/fifo.kva").c_str(), 0600), 0);
    WriteHostFile(folder + "/short.kva", std::string(4 << 20, '\0'));

    ASSERT_EQ(DefineDrive(u'N', DeviceFolderHost(13)), 0u);
    struct Case {
        const char* what;
        int fd;
    } cases[] = {
        {"none", -1},
        {"a FIFO", open((folder + "/fifo.kva").c_str(), O_RDWR | O_CLOEXEC)},
        {"a folder", open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)},
        {"read-only", open(target.c_str(), O_RDONLY | O_CLOEXEC)},
        {"appending", open(target.c_str(), O_RDWR | O_APPEND | O_CLOEXEC)},
        {"a path handle", open(target.c_str(), O_PATH | O_CLOEXEC)},
        {"shorter than the box", open((folder + "/short.kva").c_str(), O_RDWR | O_CLOEXEC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RawOpen(u'N', u"pw", box, box.path, c.fd), 87u);
        QueryReply reply{};
        EXPECT_FALSE(QueryAttachedFile(u'N', reply));
        if (c.fd >= 0) close(c.fd);
    }
    {
        // Two descriptors beside an open, and one beside a request that takes none.
        CVolumeHandle volume;
        ASSERT_EQ(volume.Open(u'N', VolumeAccess::ReadWrite), 0u);
        const int fd = open(target.c_str(), O_RDWR | O_CLOEXEC);
        const int fds[2] = {fd, fd};
        const auto address = MakeUnixSocketAddress(DeviceControlSocketHost(13));
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(s, address->Get(), address->length), 0);
        const auto request = BuildOpenFileInfo(kSafeBoxKeyTag, u"pw", 8 << 20, box.path);
        DeviceRequestHeader header;
        header.code = IOCTL_VDISK_OPEN_FILE;
        header.inputLength = uint32_t(request.size());
        std::vector<char> frame(sizeof header + request.size());
        std::memcpy(frame.data(), &header, sizeof header);
        std::memcpy(frame.data() + sizeof header, request.data(), request.size());
        ASSERT_EQ(
            SendAllWithDescriptorsBy(s, frame.data(), frame.size(), fds, SocketDeadline::max()),
            SocketTransfer::Done);
        DeviceReplyHeader reply;
        ASSERT_TRUE(ReceiveAll(s, &reply, sizeof reply));
        EXPECT_EQ(reply.status, 87u);
        close(s);
        uint8_t query[kQueryReplySize];
        EXPECT_EQ(volume.Control(IOCTL_VDISK_QUERY_FILE, nullptr, 0, query, sizeof query, nullptr,
                                 {}, fd),
                  87u);
        close(fd);
    }
    EXPECT_EQ(ReadHostFile(target), before);

    // A path naming a FIFO beside the real container: the open is the descriptor's, at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        RawOpen(u'N', u"pw", box, u"C:\\boxes\\fifo.kva", open(target.c_str(), O_RDWR | O_CLOEXEC)),
        0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    QueryReply reply{};
    ASSERT_TRUE(QueryAttachedFile(u'N', reply));
    EXPECT_EQ(AttachedFileName(reply), u"\\??\\C:\\boxes\\fifo.kva");
    ASSERT_EQ(DefineDrive(u'O', DeviceFolderHost(14)), 0u);
    EXPECT_EQ(RawOpen(u'O', u"pw", box, box.path), 32u);  // that container is attached already
    ASSERT_EQ(RemoveDrive(u'O'), 0u);
    CVolumeHandle volume;
    ASSERT_EQ(volume.Open(u'N', VolumeAccess::ReadWrite), 0u);
    EXPECT_EQ(volume.Control(IOCTL_VDISK_CLOSE_FILE, nullptr, 0, nullptr, 0), 0u);
    volume.Close();
    ASSERT_EQ(RemoveDrive(u'N'), 0u);
}

TEST_F(DriverTest, FormatterRefusesWhatIsNotAnAttachedDeviceAndOverlongLabels) {
    const SafeBox box = NewBox(u"label", 64, u'K', u"pw");
    const char16_t letter = CreateAndFormat(box, true);
    ASSERT_TRUE(WriteFile(HostOf(u"K:\\kept.txt"), "kept"));
    EXPECT_FALSE(Format(letter, std::u16string(33, u'x'), true));
    EXPECT_EQ(ReadHostFile(HostOf(u"K:\\kept.txt")), "kept");
    EXPECT_FALSE(Format(u'C', u"c", true));
    EXPECT_FALSE(Format(u'L', u"unbound", true));
    ASSERT_EQ(DefineDrive(u'L', DeviceFolderHost(11)), 0u);
    EXPECT_FALSE(Format(u'L', u"nothing attached", true));
    ASSERT_EQ(RemoveDrive(u'L'), 0u);
    // A label of exactly 32 characters, Chinese included, is fine.
    EXPECT_TRUE(Format(letter, u"保险箱" + std::u16string(29, u'y'), true));
    bool inUse = false;
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
}

bool Patch(const std::string& path, uint64_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.good();
}

constexpr size_t kDataOffset = 1 << 20;

TEST_F(DriverTest, PasswordChangeKeepsTheFilesAndNeverTouchesTheData) {
    const SafeBox box = NewBox(u"换密码", 64, u'R', u"旧密码");
    CreateAndFormat(box, true);
    ASSERT_TRUE(WriteFile(HostOf(u"R:\\文件.txt"), "unchanged"));
    bool inUse = false;
    bool letterBusy = false;
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    const std::string containerPath = HostOf(box.path);
    const std::string before = ReadHostFile(containerPath);

    bool passwordWrong = true;
    bool boxOpen = true;
    ASSERT_TRUE(
        m_catalogue->ChangePassword(box.name, u"旧密码", u"新密码", passwordWrong, boxOpen));
    const std::string after = ReadHostFile(containerPath);
    EXPECT_TRUE(after.substr(kDataOffset) == before.substr(kDataOffset));
    EXPECT_EQ(after.substr(kBackupHeaderOffset, 512), after.substr(0, 512));

    EXPECT_FALSE(m_catalogue->OpenBox(box.name, u"旧密码", false, letterBusy));
    ASSERT_EQ(DefineDrive(u'F', DeviceFolderHost(5)), 0u);
    EXPECT_EQ(RawOpen(u'F', u"旧密码", box, box.path), 5u);  // the driver refuses it too
    ASSERT_EQ(RemoveDrive(u'F'), 0u);
    ASSERT_TRUE(m_catalogue->OpenBox(box.name, u"新密码", false, letterBusy));
    EXPECT_EQ(ReadHostFile(HostOf(u"R:\\文件.txt")), "unchanged");

    // Open, the box refuses a change; so does the driver for a catalogue that does not know.
    EXPECT_FALSE(
        m_catalogue->ChangePassword(box.name, u"新密码", u"third", passwordWrong, boxOpen));
    EXPECT_TRUE(boxOpen);
    SafeBoxCatalogue unaware(u"C:\\unaware.xml");
    SafeBox imported = box;
    imported.password.clear();
    ASSERT_TRUE(unaware.Import(imported));
    EXPECT_FALSE(unaware.ChangePassword(box.name, u"新密码", u"third", passwordWrong, boxOpen));
    EXPECT_FALSE(passwordWrong);
    EXPECT_TRUE(boxOpen);
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    EXPECT_EQ(ReadHostFile(containerPath).substr(0, 512), after.substr(0, 512));
}

// kill -9 of the driver between the two header writes of a change: the box opens with the old
// password and with the new one, with its files; the new one completes the change.
TEST_F(DriverTest, DriverKilledBetweenTheHeaderCopiesLosesNeitherPasswordNorFiles) {
    const SafeBox box = NewBox(u"crash", 64, u'S', u"old");
    CreateAndFormat(box, true);
    ASSERT_TRUE(WriteFile(HostOf(u"S:\\kept.txt"), "kept"));
    bool inUse = false;
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));

    StopDaemon();
    const std::string marker = m_root + "/paused";
    StartDaemon({"KESTROVA_TEST_HEADER_PAUSE=" + marker});
    std::atomic<bool> changed{true};
    std::thread change([&] { changed = m_catalogue->ChangePassword(box.name, u"old", u"new"); });
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    const bool paused = fs::exists(marker);
    kill(m_daemon, SIGKILL);
    WaitProgram(m_daemon);
    m_daemon = -1;
    change.join();
    ASSERT_TRUE(paused);
    EXPECT_FALSE(changed);
    fs::remove(marker);
    StartDaemon();

    bool letterBusy = false;
    for (const char16_t* password : {u"old", u"new"}) {
        SCOPED_TRACE(Utf8FromText(password));
        ASSERT_TRUE(m_catalogue->OpenBox(box.name, password, false, letterBusy));
        EXPECT_EQ(ReadHostFile(HostOf(u"S:\\kept.txt")), "kept");
        ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    }
    EXPECT_FALSE(m_catalogue->OpenBox(box.name, u"old", false, letterBusy));
}

// A damaged first sector opens from the backup, which then mends it; a container from before
// the backup opens as it always did and stays as it is.
TEST_F(DriverTest, DamagedFirstSectorOpensFromTheBackupWithTheFilesIntact) {
    struct Case {
        const char16_t* name;
        char16_t letter;
        uint64_t offset;
        size_t zeros;
        bool mended;
    };
    const Case cases[] = {
        {u"header", u'T', 0, 448, true},
        {u"sector", u'U', 0, 512, true},
        {u"older", u'V', kBackupHeaderOffset, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8FromText(c.name));
        const SafeBox box = NewBox(c.name, 64, c.letter, u"pw");
        CreateAndFormat(box, true);
        std::u16string file = u"?:\\inside.txt";
        file[0] = c.letter;
        ASSERT_TRUE(WriteFile(HostOf(file), "inside"));
        bool inUse = false;
        ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
        const std::string containerPath = HostOf(box.path);
        const std::string whole = ReadHostFile(containerPath).substr(0, 512);
        ASSERT_TRUE(Patch(containerPath, c.offset, std::string(c.zeros, '\0')));
        const std::string damaged = ReadHostFile(containerPath).substr(0, kDataOffset);

        bool letterBusy = false;
        ASSERT_TRUE(m_catalogue->OpenBox(box.name, u"pw", false, letterBusy));
        EXPECT_EQ(ReadHostFile(HostOf(file)), "inside");
        ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
        const std::string after = ReadHostFile(containerPath).substr(0, kDataOffset);
        EXPECT_EQ(after.substr(0, 512), c.mended ? whole : damaged.substr(0, 512));
        EXPECT_TRUE(after.substr(512) == damaged.substr(512));
    }
}

TEST(FormatterLibraryTest, LoadsByNameOnlyWhenMkntfsIsInstalled) {
    ASSERT_NE(LoadLibraryW(u"FMIFS.DLL"), nullptr);
    EXPECT_EQ(GetProcAddress(LoadLibraryW(u"fmifs.dll"), "FormatEx"),
              reinterpret_cast<void*>(&FormatEx));
    EXPECT_EQ(GetProcAddress(LoadLibraryW(u"fmifs.dll"), "Format"), nullptr);
    EXPECT_EQ(LoadLibraryW(u"other.dll"), nullptr);
    const std::string empty = std::string(std::getenv("KESTROVA_TEST_ROOT")) + "/no-tools";
    fs::create_directories(empty);
    setenv("KESTROVA_TOOL_PATH", empty.c_str(), 1);
    EXPECT_EQ(LoadLibraryW(u"fmifs.dll"), nullptr);
    unsetenv("KESTROVA_TOOL_PATH");
}

TEST_F(DriverTest, KilledDaemonLeavesNothingAfterItsNextStart) {
    const SafeBox box = NewBox(u"killed", 64, u'M', u"pw");
    CreateAndFormat(box, true);
    ASSERT_FALSE(MountsBelow(PrefixFolder().string()).empty());
    const std::vector<pid_t> children = ChildrenOf(m_daemon);
    ASSERT_FALSE(children.empty());              // ntfs-3g
    ASSERT_EQ(MountsBelow(m_media).size(), 1u);  // shown to root, who opened it
    kill(m_daemon, SIGKILL);
    WaitProgram(m_daemon);
    // ntfs-3g dies with the daemon.
    for (const pid_t child : children) {
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            gone = !IsAlive(child);
            if (!gone) std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(gone) << "child " << child << " outlived the daemon";
    }
    // Someone's own mounts that name a device as their source, beside the person's folder and
    // beside a device's raw/ and volume/: the start leaves them alone.
    const std::string spoofSource = DeviceFolderHost(3) + "/raw/disk";
    const std::vector<std::string> spoofs = {m_media + "/someone/spoof",
                                             DeviceFolderHost(5) + "/other"};
    for (const std::string& point : spoofs) {
        fs::create_directories(point);
        ASSERT_EQ(mount(spoofSource.c_str(), point.c_str(), "tmpfs", 0, "size=4k"), 0) << point;
    }
    StartDaemon();
    for (const std::string& point : spoofs) {
        const auto mounts = ReadMountTable();
        EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(), [&point](const MountFacts& m) {
            return m.mountPoint == point;
        })) << point;
        EXPECT_EQ(umount2(point.c_str(), MNT_DETACH), 0) << point;
    }
    EXPECT_TRUE(MountsBelow(m_media).empty());
    EXPECT_FALSE(fs::exists(m_media + "/root/killed"));
    EXPECT_TRUE(MountsBelow(PrefixFolder().string(), EmptyVolumes::Ignored).empty());
    EXPECT_EQ(MountsBelow(PrefixFolder().string()).size(), kDeviceCount);  // one empty each
    EXPECT_FALSE(DriveTarget(u'M'));
    // The container survived: the box opens again.
    SafeBoxCatalogue restarted(u"C:\\catalogue.xml");
    ASSERT_TRUE(restarted.Load());
    bool letterBusy = false;
    ASSERT_TRUE(restarted.OpenBox(box.name, box.password, false, letterBusy));
    bool inUse = false;
    EXPECT_TRUE(restarted.CloseBox(box.name, false, inUse));
}

// The kernel caches the box's disk above the daemon: what an fsync returned for is in the
// container all the same when the daemon dies the hard way.
TEST_F(DriverTest, KilledDaemonKeepsEverySyncedByte) {
    const SafeBox box = NewBox(u"synced", 96, u'N', u"pw");
    CreateAndFormat(box, true);
    std::string bytes(24 * 1024 * 1024 + 5, '\0');
    std::mt19937_64 random(3);
    for (auto& c : bytes) c = static_cast<char>(random());
    const std::string path = HostOf(u"N:\\synced.bin");
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(fsync(file), 0);
    kill(m_daemon, SIGKILL);
    WaitProgram(m_daemon);
    close(file);
    StartDaemon();
    SafeBoxCatalogue restarted(u"C:\\catalogue.xml");
    ASSERT_TRUE(restarted.Load());
    bool letterBusy = false;
    ASSERT_TRUE(restarted.OpenBox(box.name, box.password, false, letterBusy));
    EXPECT_TRUE(ReadHostFile(path) == bytes);
    bool inUse = false;
    EXPECT_TRUE(restarted.CloseBox(box.name, false, inUse));
}

TEST_F(DriverTest, ServiceStartHoldsItsLockBeforeSayingReady) {
    StopDaemon();
    const std::string notify = m_root + "/notify";
    const int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto address = MakeUnixSocketAddress(notify);
    ASSERT_TRUE(address);
    ASSERT_EQ(bind(listener, address->Get(), address->length), 0);
    const std::string lock = m_root + "/service.lock";
    StartDaemon({"NOTIFY_SOCKET=" + notify, "KESTROVA_SERVICE_LOCK=" + lock});
    timeval timeout{10, 0};
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char message[64] = {};
    ASSERT_GT(recv(listener, message, sizeof message - 1, 0), 0);
    EXPECT_STREQ(message, "READY=1");
    close(listener);
    const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);  // held by the running daemon
    close(fd);

    struct stat st;
    ASSERT_EQ(stat(DeviceControlSocketHost(0).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second daemon on the same prefix gives up.
    const pid_t second = SpawnProgram({KESTROVA_DRIVER_PATH});
    EXPECT_EQ(WaitProgram(second, 10000), 1);
}

}  // namespace

// A client that stops half-way through a request holds its device only briefly: a short request
// queued behind it is still answered within the manager's second, and the stalled connection
// is dropped.
TEST_F(DriverTest, HalfARequestFreesTheDeviceWithinASecond) {
    const auto address = MakeUnixSocketAddress(DeviceControlSocketHost(7));
    ASSERT_TRUE(address);
    const int stalled = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(stalled, address->Get(), address->length), 0);
    DeviceRequestHeader header;
    header.code = IOCTL_VDISK_QUERY_FILE;
    header.outputRoom = kQueryReplySize;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendAll(stalled, &header, sizeof header / 2));
    std::this_thread::sleep_for(100ms);  // the device is reading the stalled frame now

    ASSERT_EQ(DefineDrive(u'H', DeviceFolderHost(7)), 0u);
    CVolumeHandle volume;
    ASSERT_EQ(volume.Open(u'H', VolumeAccess::Read), 0u);
    uint8_t reply[kQueryReplySize];
    uint32_t returned = 0;
    EXPECT_EQ(volume.Control(IOCTL_VDISK_QUERY_FILE, nullptr, 0, reply, sizeof reply, &returned),
              0u);
    EXPECT_EQ(returned, kQueryNothingAttached);
    volume.Close();
    ASSERT_EQ(RemoveDrive(u'H'), 0u);

    timeval guard{5, 0};
    setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    char byte = 0;
    EXPECT_EQ(recv(stalled, &byte, 1, 0), 0);  // closed by the driver, not by the guard
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
    close(stalled);
}

// A lock first writes out what was written last, which after a large write takes seconds: the
// close still succeeds. A client that gives up on its lock (or dies) before the answer leaves
// the box open and its volume back, ready for the next close.
TEST_F(DriverTest, CloseSucceedsRightAfterALargeWriteAndAfterAClientGaveUpOnItsLock) {
    const SafeBox box = NewBox(u"written", 320, u'J', u"pw");
    CreateAndFormat(box, true);
    std::string big(128 << 20, '\0');
    std::mt19937_64 random(7);
    for (size_t i = 0; i + 8 <= big.size(); i += 8) {
        const uint64_t word = random();
        std::memcpy(big.data() + i, &word, sizeof word);
    }
    const std::string file = HostOf(u"J:\\big.bin");
    ASSERT_TRUE(WriteFile(file, big));

    const auto address = MakeUnixSocketAddress(DeviceControlSocketHost(u'J' - u'A'));
    ASSERT_TRUE(address);
    auto request = [&](uint32_t code, bool waitForAnswer) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(fd, address->Get(), address->length), 0);
        DeviceRequestHeader header;
        header.code = code;
        header.outputRoom = code == IOCTL_VDISK_QUERY_FILE ? kQueryReplySize : 0;
        EXPECT_TRUE(SendAll(fd, &header, sizeof header));
        DeviceReplyHeader reply;
        std::vector<char> output(kQueryReplySize);
        const bool answered = waitForAnswer && ReceiveAll(fd, &reply, sizeof reply) &&
                              ReceiveAll(fd, output.data(), reply.outputLength);
        close(fd);
        return answered ? reply.status : 0xFFFFFFFF;
    };
    request(FSCTL_LOCK_VOLUME, false);
    // The device serves its connections in turn: once the query is answered, the abandoned
    // lock has been taken and dropped.
    EXPECT_EQ(request(IOCTL_VDISK_QUERY_FILE, true), 0u);
    std::error_code error;
    EXPECT_EQ(fs::file_size(file, error), big.size()) << error.message();

    ASSERT_TRUE(WriteFile(HostOf(u"J:\\second.bin"), big));
    bool inUse = true;
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    EXPECT_FALSE(inUse);
    EXPECT_FALSE(DriveTarget(u'J'));

    bool letterBusy = false;
    ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, false, letterBusy));
    EXPECT_TRUE(ReadHostFile(HostOf(u"J:\\second.bin")) == big);
    EXPECT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
}

// What a desktop does when a mount appears: its file manager or volume monitor looks into the
// new folder at once (content sniffing), holding it open for a moment.
class CMountSniffer {
public:
    explicit CMountSniffer(std::string folder)
        : m_folder(std::move(folder)), m_thread([this](std::stop_token stop) { Run(stop); }) {}

    int Sniffs() const { return m_sniffs.load(); }

private:
    void Run(const std::stop_token& stop) {
        struct stat parent {};
        stat(fs::path(m_folder).parent_path().c_str(), &parent);
        bool seen = false;
        while (!stop.stop_requested()) {
            struct stat st {};
            const bool mounted = stat(m_folder.c_str(), &st) == 0 && st.st_dev != parent.st_dev;
            if (mounted && !seen) {
                if (DIR* dir = opendir(m_folder.c_str())) {
                    while (readdir(dir)) {
                    }
                    std::this_thread::sleep_for(100ms);
                    closedir(dir);
                    ++m_sniffs;
                }
            }
            seen = mounted;
            std::this_thread::sleep_for(200us);
        }
    }

    const std::string m_folder;
    std::atomic<int> m_sniffs{0};
    std::jthread m_thread;
};

// A close right after the open's answer is not refused as "in use" because a desktop program
// glanced into the new volume meanwhile; a file really held still is (see above).
TEST_F(DriverTest, CloseRightAfterTheOpenFindsNothingInUse) {
    ActFor(4321, "kestrova-person");
    const SafeBox box = NewBox(u"quick", 16, u'K', u"pw");
    CreateAndFormat(box, true);
    bool inUse = false;
    ASSERT_TRUE(m_catalogue->CloseBox(box.name, false, inUse));
    const CMountSniffer sniffer(m_media + "/kestrova-person/quick");
    constexpr int kRounds = 50;
    for (const auto delay : {0ms, 1ms, 5ms, 20ms}) {
        int busy = 0;
        for (int i = 0; i < kRounds; ++i) {
            bool letterBusy = false;
            ASSERT_TRUE(m_catalogue->OpenBox(box.name, box.password, false, letterBusy));
            std::this_thread::sleep_for(delay);
            if (!m_catalogue->CloseBox(box.name, false, inUse)) {
                ++busy;
                ASSERT_TRUE(inUse);
                ASSERT_TRUE(m_catalogue->CloseBox(box.name, true, inUse));
            }
        }
        EXPECT_EQ(busy, 0) << "closed " << delay.count() << " ms after the open";
    }
    EXPECT_GT(sniffer.Sniffs(), 0);
}
