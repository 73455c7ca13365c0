/*
 * Checks how volume handles reach drivers and how drive facts are worked out. A test defines a
 * letter with DefineDrive (a host folder) or DefineDosDeviceRaw (a tessdrv device path), and a
 * CFakeTessdrv numbered like that path records each request and replies with the status, output
 * and progress its handler picks. CVolumeHandle::Open then Control carries the request over, or
 * turns it down for folder volumes. Drive type and file system name are read from the host mount
 * table. The fixture's TearDown clears letters D to Z after each test, so letters such as G can be
 * used again by a later test.
 */
#include "platform/DeviceControl.h"

#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "FakeTessdrv.h"
#include "platform/DriveInfo.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"
#include "platform/VdiskInterface.h"
#include "platform/Volume.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

class DeviceControlTest : public ::testing::Test {
protected:
    // C is left out of the loop because the tests rely on it (KESTROVA_C_DRIVE) and no test
    // defines it. RemoveDrive's result is dropped.
    void TearDown() override {
        // Cleanup: most letters were never defined.
        for (char16_t letter = u'D'; letter <= u'Z'; ++letter) (void)RemoveDrive(letter);
    }
};

}  // namespace

TEST_F(DeviceControlTest, RequestAndAnswerTravelUnchanged) {
    // The fake stands in for device 5, so the raw path tessdrv5 resolves to that device's host
    // folder.
    CFakeTessdrv device(5);
    ASSERT_EQ(DefineDosDeviceRaw(u'F', u"\\Device\\tessdrv\\tessdrv5"), 0u);
    EXPECT_EQ(*DriveTarget(u'F'), fs::path(DeviceFolderHost(5)));
    // The handler sends the input back reversed, with a status and progress that differ from any
    // default. A good round trip must therefore return bytes 4,0,2,1, status 234 and the three
    // progress steps.
    device.SetHandler(kPrivateCodeFirst, [](const FakeTessdrvRequest& request) {
        FakeTessdrvAnswer answer;
        answer.status = 234;
        answer.output.assign(request.input.rbegin(), request.input.rend());
        answer.progress = {0, 50, 100};
        return answer;
    });

    CVolumeHandle volume;
    // The letter was defined as 'F', so opening 'f' shows that letters are matched without regard
    // to case.
    ASSERT_EQ(volume.Open(u'f', VolumeAccess::ReadWrite), 0u);
    EXPECT_TRUE(volume.IsDevice());
    const uint8_t input[] = {1, 2, 0, 4};
    uint8_t output[8] = {};
    // Starting at 99 means the check for 4 passes only if Control writes back the length of the
    // answer.
    uint32_t returned = 99;
    std::vector<uint32_t> progress;
    // There is room for 8 bytes and the answer holds 4. The driver sees outputRoom 8, the caller
    // gets returned 4, and the handler's status comes back as Control's own result.
    EXPECT_EQ(volume.Control(kPrivateCodeFirst, input, sizeof input, output, sizeof output,
                             &returned, [&](uint32_t percent) { progress.push_back(percent); }),
              234u);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(std::vector<uint8_t>(output, output + 4), (std::vector<uint8_t>{4, 0, 2, 1}));
    EXPECT_EQ(progress, (std::vector<uint32_t>{0, 50, 100}));
    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kPrivateCodeFirst);
    EXPECT_EQ(requests[0].input, (std::vector<uint8_t>{1, 2, 0, 4}));
    EXPECT_EQ(requests[0].outputRoom, 8u);

    // A code the driver does not know, on the same connection.
    EXPECT_EQ(volume.Control(0x1234, nullptr, 0, nullptr, 0), kErrorInvalidFunction);
    // Both requests share one connection, so a handle keeps its connection open across calls, even
    // after an unknown code.
    EXPECT_EQ(device.Requests().back().connection, requests[0].connection);
}

TEST_F(DeviceControlTest, VolumeOpensOnlyWhereSomethingAnswers) {
    const fs::path folder = fs::path(getenv("KESTROVA_C_DRIVE")) / "folder";
    fs::create_directories(folder);
    ASSERT_EQ(DefineDrive(u'G', folder), 0u);
    // Defining a letter on a folder that does not exist still succeeds. Case M only fails later,
    // when the volume is opened.
    ASSERT_EQ(DefineDrive(u'M', folder / "missing"), 0u);
    ASSERT_EQ(DefineDosDeviceRaw(u'N', u"\\Device\\tessdrv\\tessdrv13"), 0u);  // no driver
    ASSERT_EQ(DefineDosDeviceRaw(u'S', u"\\Device\\tessdrv\\tessdrv18"), 0u);  // dead driver
    fs::create_directories(DeviceFolderHost(18));
    {
        // A socket left behind by a driver that died: nobody listens.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const auto address = MakeUnixSocketAddress(DeviceControlSocketHost(18));
        ASSERT_TRUE(address);
        ASSERT_EQ(bind(fd, address->Get(), address->length), 0);
        // Closing the descriptor leaves the socket file bound at the device's path, so case S sees
        // a socket with nobody accepting.
        close(fd);
    }
    CFakeTessdrv device(19);
    ASSERT_EQ(DefineDosDeviceRaw(u'T', u"\\Device\\tessdrv\\tessdrv19"), 0u);
    // A driver that takes no connection may hold a box: its letter is not free, neither while
    // its queue takes the connection nor once the queue is full.
    CFakeTessdrv wedged(22, FakeTessdrvMode::Wedged);
    ASSERT_EQ(DefineDosDeviceRaw(u'W', u"\\Device\\tessdrv\\tessdrv22"), 0u);

    // C is the host drive, G a real folder, M a missing one, N has no device folder, S a dead
    // socket, T a live fake, U is never defined and '1' is not a letter. W is checked twice: first
    // while the wedged queue takes the connection, then once it is full.
    struct Case {
        char16_t letter;
        bool opens;
    } cases[] = {{u'C', true}, {u'G', true},  {u'M', false}, {u'N', false}, {u'S', false},
                 {u'T', true}, {u'U', false}, {u'W', true},  {u'W', true},  {u'1', false}};
    for (const auto& c : cases) EXPECT_EQ(VolumeOpens(c.letter), c.opens) << char(c.letter);
    EXPECT_EQ(DefineDosDeviceRaw(u'V', u"\\??\\C:\\x"), kErrorInvalidParameter);
    EXPECT_EQ(DefineDosDeviceRaw(u'V', u"\\Device\\..\\x"), kErrorInvalidParameter);
}

TEST_F(DeviceControlTest, FolderVolumesKnowOnlyTheirPartitionInformation) {
    CVolumeHandle volume;
    ASSERT_EQ(volume.Open(u'C', VolumeAccess::Read), 0u);
    EXPECT_FALSE(volume.IsDevice());
    // A folder volume rejects lock, vdisk query and dismount alike.
    for (uint32_t code : {FSCTL_LOCK_VOLUME, IOCTL_VDISK_QUERY_FILE, FSCTL_DISMOUNT_VOLUME})
        EXPECT_EQ(volume.Control(code, nullptr, 0, nullptr, 0), kErrorInvalidFunction) << code;
    uint8_t info[kPartitionInfoSize];
    // Filling with 0xAA means info[0] == 0 can pass only if Control wrote that byte.
    std::memset(info, 0xAA, sizeof info);
    uint32_t returned = 0;
    ASSERT_EQ(
        volume.Control(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, info, sizeof info, &returned),
        0u);
    EXPECT_EQ(returned, kPartitionInfoSize);
    const auto mount = FindMountOf(getenv("KESTROVA_C_DRIVE"));
    ASSERT_TRUE(mount);
    // The partition type follows the host file system under C. NTFS through FUSE or ntfs3 gives
    // the NTFS type, and anything else gives the Linux type.
    const bool ntfs = mount->fileSystemType == "fuseblk" || mount->fileSystemType == "ntfs3";
    EXPECT_EQ(info[kPartitionTypeOffset], ntfs ? kPartitionTypeNtfs : kPartitionTypeLinux);
    EXPECT_EQ(info[0], 0);
}

TEST_F(DeviceControlTest, DriveFactsComeFromTheMountTable) {
    std::u16string name;
    ASSERT_TRUE(GetVolumeFileSystemName(u"C:\\", name));
    EXPECT_FALSE(name.empty());
    // An undefined letter such as Q has no root directory and no file system name.
    EXPECT_NE(GetDriveTypeOf(u"C:\\"), kDriveNoRootDir);
    EXPECT_EQ(GetDriveTypeOf(u"Q:\\"), kDriveNoRootDir);
    EXPECT_FALSE(GetVolumeFileSystemName(u"Q:", name));

    // A RAM file system on a mount point whose name needs escaping in the mount table.
    const fs::path point = fs::path(getenv("KESTROVA_C_DRIVE")) / "ram disk";
    fs::create_directories(point);
    // Mounting needs privilege, so the rest of the test is skipped when the mount fails.
    if (mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount";
    ASSERT_EQ(DefineDrive(u'R', point), 0u);
    // The mount table writes the space in "ram disk" in escaped form. Getting back the plain path
    // as mountPoint shows that the name is unescaped.
    const auto facts = FindMountOf((point / ".").string());
    umount2(point.c_str(), 0);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mountPoint, point.string());
    EXPECT_EQ(facts->fileSystemType, "tmpfs");
    ASSERT_EQ(mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m"), 0);
    EXPECT_EQ(GetDriveTypeOf(u"R:\\"), kDriveRamdisk);
    ASSERT_TRUE(GetVolumeFileSystemName(u"R:\\", name));
    // The mount table's "tmpfs" is reported in upper case as TMPFS.
    EXPECT_EQ(name, u"TMPFS");
    umount2(point.c_str(), 0);

    // A device letter is a fixed disk; it names a file system only once one is mounted on it.
    const fs::path volume = fs::path(DeviceFolderHost(11)) / "volume";
    fs::create_directories(volume);
    // L points at device 11's folder, and a file system mounted on its "volume" subfolder is what
    // gives L a name.
    ASSERT_EQ(DefineDosDeviceRaw(u'L', u"\\Device\\tessdrv\\tessdrv11"), 0u);
    EXPECT_EQ(GetDriveTypeOf(u"L:\\"), kDriveFixed);
    EXPECT_FALSE(GetVolumeFileSystemName(u"L:\\", name));
    ASSERT_EQ(mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m"), 0);
    EXPECT_EQ(GetDriveTypeOf(u"L:\\"), kDriveFixed);
    EXPECT_TRUE(GetVolumeFileSystemName(u"L:\\", name));
    EXPECT_EQ(name, u"TMPFS");
    umount2(volume.c_str(), 0);
}

// Types without a shell name, such as unknown and no root directory, give an empty string.
TEST(ShellDriveTypeName, UsesTheChineseNames) {
    EXPECT_EQ(ShellDriveTypeName(kDriveFixed), u"本地磁盘");
    EXPECT_EQ(ShellDriveTypeName(kDriveRemovable), u"可移动磁盘");
    EXPECT_EQ(ShellDriveTypeName(kDriveUnknown), u"");
    EXPECT_EQ(ShellDriveTypeName(kDriveNoRootDir), u"");
}

TEST_F(DeviceControlTest, ADriverThatGoesAwayFailsTheRequest) {
    auto device = std::make_unique<CFakeTessdrv>(6);
    ASSERT_EQ(DefineDosDeviceRaw(u'G', u"\\Device\\tessdrv\\tessdrv6"), 0u);
    CVolumeHandle volume;
    ASSERT_EQ(volume.Open(u'G', VolumeAccess::ReadWrite), 0u);
    // Destroying the fake while the handle is open makes the next request fail with kErrorIoDevice
    // and close the handle. Any later call then gets kErrorInvalidHandle.
    device.reset();
    EXPECT_EQ(volume.Control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0), kErrorIoDevice);
    EXPECT_FALSE(volume.IsOpen());
    EXPECT_EQ(volume.Control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0), kErrorInvalidHandle);
}

TEST(UnixSocketAddress, PathsCarryTheirTerminatorAbstractNamesDoNot) {
    // "/run/x" has 6 characters plus its terminator, so the length is base + 7. In "@kv" the @
    // becomes a leading NUL and no terminator is counted, so the length is base + 3.
    const size_t base = offsetof(sockaddr_un, sun_path);
    const auto path = MakeUnixSocketAddress("/run/x");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->length, base + 7);
    EXPECT_STREQ(path->address.sun_path, "/run/x");
    const auto abstract = MakeUnixSocketAddress("@kv");
    ASSERT_TRUE(abstract);
    EXPECT_EQ(abstract->length, base + 3);
    EXPECT_EQ(std::string(abstract->address.sun_path, 3), std::string("\0kv", 3));
    // An empty name is rejected, and so is one that fills all of sun_path with no room for a
    // terminator. One character shorter is accepted.
    EXPECT_FALSE(MakeUnixSocketAddress(""));
    EXPECT_FALSE(MakeUnixSocketAddress(std::string(sizeof(sockaddr_un::sun_path), 'a')));
    EXPECT_TRUE(MakeUnixSocketAddress(std::string(sizeof(sockaddr_un::sun_path) - 1, 'a')));
}

// A stuck driver costs a query about a second. Taking the volume's file system down or bringing
// it back may take a healthy driver seconds (a lock writes out a large write first): those wait.
TEST_F(DeviceControlTest, QueriesGiveUpOnAStuckDriverVolumeRequestsAndOthersWait) {
    CFakeTessdrv device(7);
    ASSERT_EQ(DefineDosDeviceRaw(u'H', u"\\Device\\tessdrv\\tessdrv7"), 0u);
    // The 1500 ms delay is longer than the query limit checked below (under 1250 ms).
    auto late = [](const FakeTessdrvRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return FakeTessdrvAnswer{};
    };
    struct Case {
        uint32_t code;
        uint32_t outputRoom;
        uint32_t want;
    } cases[] = {
        {FSCTL_LOCK_VOLUME, 0, 0},
        {FSCTL_DISMOUNT_VOLUME, 0, 0},
        {FSCTL_UNLOCK_VOLUME, 0, 0},
        // Key derivation takes its time.
        {IOCTL_VDISK_OPEN_FILE, 0, 0},
        {IOCTL_VDISK_QUERY_FILE, kQueryReplySize, kErrorTimeout},
        {IOCTL_DISK_GET_PARTITION_INFO, kPartitionInfoSize, kErrorTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        device.SetHandler(c.code, late);
        // Each case opens a new handle, because a query that times out closes its handle.
        CVolumeHandle volume;
        ASSERT_EQ(volume.Open(u'H', VolumeAccess::ReadWrite), 0u);
        // A zero-filled request that reaches one byte past kOpenInfoNameOffset is big enough for
        // an open. Other codes send no input.
        const uint8_t request[kOpenInfoNameOffset + 1] = {};
        const bool open = c.code == IOCTL_VDISK_OPEN_FILE;
        uint8_t reply[kQueryReplySize];
        // An open hands its container over beside the request; any file stands in for it here.
        const CUniqueFd container(open ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(volume.Control(c.code, open ? request : nullptr, open ? sizeof request : 0, reply,
                                 c.outputRoom, nullptr, {}, container.Get()),
                  c.want);
        const auto took = std::chrono::steady_clock::now() - start;
        // Queries must give up well before the late answer comes. Lock, dismount, unlock and open
        // must wait the full 1500 ms for it and keep the handle open.
        if (c.want == kErrorTimeout) {
            EXPECT_LT(took, std::chrono::milliseconds(1250));
            EXPECT_FALSE(volume.IsOpen());  // the late answer would put the stream out of step
        } else {
            EXPECT_GE(took, std::chrono::milliseconds(1500));
            EXPECT_TRUE(volume.IsOpen());
        }
    }
}
