#include "TestDrives.h"

#include <fcntl.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/ChildProcess.h"
#include "platform/Prefix.h"
#include "platform/UniqueFd.h"

namespace {

std::string TestRootFolder(const std::string& name) {
    const char* root = std::getenv("KESTROVA_TEST_ROOT");
    return std::string(root ? root : "") + "/" + name;
}

// Its output is dropped when `quiet`: mkntfs warns that an image is no disk, even with -q.
bool Runs(const std::vector<std::string>& argv, bool quiet = false) {
    if (argv[0].empty()) return false;
    const CUniqueFd sink(quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
    const pid_t pid = SpawnProgram(argv, {.stdoutFd = sink.Get(), .stderrFd = sink.Get()});
    return pid > 0 && WaitProgram(pid) == 0;
}

}  // namespace

CTestDrive::CTestDrive(char16_t letter, const std::string& kind)
    : m_folder(TestRootFolder(kind + "-" + std::string(1, char(letter)))), m_letter(letter) {
    std::filesystem::create_directories(m_folder);
}

CTestDrive::~CTestDrive() {
    if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
}

void CTestDrive::Bind(bool mounted) {
    m_mounted = mounted;
    // A letter that cannot be bound shows as the drive missing in the test that uses it.
    if (m_mounted) (void)DefineDrive(m_letter, m_folder);
}

CTmpfsDrive::CTmpfsDrive(char16_t letter) : CTestDrive(letter, "tmpfs") {
    Bind(mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=1m") == 0);
}

CNtfsDrive::CNtfsDrive(char16_t letter) : CTestDrive(letter, "ntfs") {
    constexpr uintmax_t kImageBytes = 8 << 20;
    const std::string image = m_folder + ".img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, kImageBytes);
    Bind(Runs({FindProgram("mkntfs"), "-F", "-Q", "-q", "-s", "512", "-p", "0", "-H", "0", "-S",
               "0", image},
              true) &&
         Runs({FindProgram("ntfs-3g"), image, m_folder}));
}

CSmallHostDisk::CSmallHostDisk(const std::string& name, unsigned sizeMB)
    : m_folder(TestRootFolder(name)) {
    std::filesystem::create_directories(m_folder);
    const std::string image = m_folder + ".img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, uintmax_t{sizeMB} << 20);
    if (Runs({FindProgram("mkfs.ext4"), "-q", "-F", "-m", "0", image}, true) &&
        Runs({FindProgram("mount"), "-o", "loop", image, m_folder}, true)) {
        m_kind = "ext4 on a loop device";
    } else if (mount("kestrova-test-small", m_folder.c_str(), "tmpfs", 0,
                     ("size=" + std::to_string(sizeMB) + "m").c_str()) == 0) {
        m_kind = "tmpfs";
    }
    std::remove(image.c_str());  // a loop device keeps its image until the unmount
    std::cout << "small host disk of " << sizeMB
              << " MB: " << (m_kind.empty() ? "none could be mounted" : m_kind) << std::endl;
}

CSmallHostDisk::~CSmallHostDisk() {
    // Loop devices mounted by mount(8) are freed by the kernel when the last mount goes.
    if (Mounted()) umount2(m_folder.c_str(), MNT_DETACH);
}
