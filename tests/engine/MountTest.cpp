#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "FakeTessdrv.h"
#include "HostFiles.h"
#include "MessageBoxRecorder.h"
#include "engine/CheckBlock.h"
#include "engine/ContainerFile.h"
#include "engine/DriveLetters.h"
#include "engine/OpenFileInfo.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/DeviceControl.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"

namespace {

bool Bound(char16_t letter) {
    return DriveTarget(letter).has_value();
}

class MountTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateFolderTree(u"C:\\boxes");
        CreateFolderTree(u"C:\\busy");
        box.name = u"box";
        box.sizeMB = 8;
        box.path = u"C:\\boxes\\box.kva";
        box.driveLetter = u'H';
        box.password = u"right";
        ASSERT_TRUE(catalogue.AddNew(box));
    }
    void TearDown() override {
        for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
            if (letter != u'C') (void)RemoveDrive(letter);  // cleanup: most were never defined
    }

    // A letter that another volume holds: a link to a folder.
    void MakeBusy(char16_t letter) { ASSERT_EQ(DefineDrive(letter, HostOf(u"C:\\busy")), 0u); }

    SafeBox Stored() {
        SafeBox stored;
        EXPECT_TRUE(catalogue.Find(u"box", stored));
        return stored;
    }

    // A second box "other" like the first, with the same preferred letter.
    void AddOtherBox() {
        SafeBox other = box;
        other.name = u"other";
        other.path = u"C:\\boxes\\other.kva";
        ASSERT_TRUE(catalogue.AddNew(other));
    }

    void SetPreferred(char16_t letter) {
        SafeBox stored = Stored();
        stored.driveLetter = letter;
        ASSERT_TRUE(catalogue.Update(stored));
    }

    SafeBoxCatalogue catalogue{u"C:\\kestrova-test.xml"};
    SafeBox box;
    CMessageBoxRecorder messages;
    bool letterBusy = true;
    bool inUse = true;
};

}  // namespace

// The person the box belongs to goes first, on the handle of the open request.
TEST_F(MountTest, OpenBoxSendsTheOwnerAndTheOpenRequestOnThePreferredLetter) {
    CFakeTessdrv device(u'H' - u'A');
    const std::string catalogueBefore = ReadHostFile(HostOf(u"C:\\kestrova-test.xml"));
    setenv("SUDO_UID", "4245", 1);
    setenv("SUDO_GID", "4246", 1);
    setenv("SUDO_USER", "person", 1);
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    for (const char* name : {"SUDO_UID", "SUDO_GID", "SUDO_USER"}) unsetenv(name);
    EXPECT_FALSE(letterBusy);
    EXPECT_EQ(Stored().mounted, 1);
    EXPECT_EQ(Stored().mountedLetter, u'H');
    EXPECT_EQ(*DriveTarget(u'H'), std::filesystem::path(DeviceFolderHost(7)));

    auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, kIoctlTessSetOwner);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    const std::string owner("\x95\x10\0\0\x96\x10\0\0\x06\0\x03\0personbox", 21);
    EXPECT_EQ(std::string(requests[0].input.begin(), requests[0].input.end()), owner);
    requests.erase(requests.begin());
    EXPECT_EQ(requests[0].code, IOCTL_VDISK_OPEN_FILE);
    EXPECT_EQ(requests[0].outputRoom, 0u);
    const std::string name = "\\??\\C:\\boxes\\box.kva";
    std::string expected(name.size() + 79, '\0');
    std::memcpy(expected.data(), "Morvane", 7);
    std::memcpy(expected.data() + 32, "right", 5);
    const uint64_t size = 8388608;
    std::memcpy(expected.data() + 64, &size, 8);
    expected[74] = char(name.size());
    std::memcpy(expected.data() + 76, name.data(), name.size());
    EXPECT_EQ(std::string(requests[0].input.begin(), requests[0].input.end()), expected);
    // Opening never writes the catalogue file.
    EXPECT_EQ(ReadHostFile(HostOf(u"C:\\kestrova-test.xml")), catalogueBefore);

    // The box is found again through the query.
    QueryReply reply{};
    ASSERT_TRUE(QueryAttachedFile(u'H', reply));
    EXPECT_EQ(AttachedFileName(reply), u"\\??\\C:\\boxes\\box.kva");
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", true, letterBusy));  // already open
    EXPECT_FALSE(letterBusy);
}

TEST_F(MountTest, PasswordOfThirtyTwoBytesFillsItsField) {
    CFakeTessdrv device(u'H' - u'A');
    const std::u16string password(32, u'k');
    SafeBox other = box;
    other.name = u"long";
    other.path = u"C:\\boxes\\long.kva";
    other.password = password;
    ASSERT_TRUE(catalogue.AddNew(other));
    ASSERT_TRUE(catalogue.OpenBox(u"long", password, false, letterBusy));
    const auto input = device.Requests().at(1).input;
    EXPECT_EQ(std::string(input.begin() + 32, input.begin() + 64), std::string(32, 'k'));
    EXPECT_EQ(input[64], 0);  // the size follows at once: 8 MiB has a zero low byte
    EXPECT_EQ(input[66], 0x80);
}

TEST_F(MountTest, WrongPasswordBindsNothingAndLeavesTheContainer) {
    CFakeTessdrv device(u'H' - u'A');
    const std::string before = ReadHostFile(HostOf(box.path));
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"wrong", true, letterBusy));
    EXPECT_FALSE(letterBusy);
    EXPECT_FALSE(Bound(u'H'));
    EXPECT_TRUE(device.Requests().empty());
    EXPECT_EQ(ReadHostFile(HostOf(box.path)), before);
    EXPECT_EQ(Stored().mounted, 0);
}

// A container path replaced by a link, a FIFO or a device node is refused before anything
// opens it: a FIFO would hang the manager, the others would reach the driver. The box whose
// container the link names still opens.
TEST_F(MountTest, LinkedAndSpecialContainersAreRefusedUntouched) {
    CFakeTessdrv device(u'H' - u'A');
    const std::filesystem::path folder = HostOf(u"C:\\boxes");
    const std::string before = ReadHostFile(HostOf(box.path));
    MakeForeignContainers(folder, HostOf(box.path));
    for (const std::u16string name : {u"link", u"fifo", u"null"}) {
        SafeBox foreign = Stored();
        foreign.name = name;
        foreign.path = u"C:\\boxes\\" + name + u".kva";
        ASSERT_TRUE(catalogue.Import(foreign));
    }

    COpenWatch watch(folder);
    for (const std::u16string name : {u"link", u"fifo", u"null"}) {
        SCOPED_TRACE(Utf8FromText(name));
        EXPECT_FALSE(catalogue.OpenBox(name, u"right", true, letterBusy));
        EXPECT_FALSE(letterBusy);
        SafeBox stored;
        ASSERT_TRUE(catalogue.Find(name, stored));
        EXPECT_EQ(stored.mounted, 0);
    }
    EXPECT_EQ(watch.Opened(), "");
    EXPECT_TRUE(device.Requests().empty());
    EXPECT_FALSE(Bound(u'H'));
    EXPECT_EQ(ReadHostFile(HostOf(box.path)), before);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.kva"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "fifo.kva"));
    EXPECT_TRUE(std::filesystem::is_character_file(folder / "null.kva"));

    EXPECT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
}

TEST_F(MountTest, BusyPreferredLetterWithoutAutoPick) {
    MakeBusy(u'H');
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_TRUE(letterBusy);
    EXPECT_EQ(Stored().mounted, 0);
}

TEST_F(MountTest, BusyPreferredLetterWithAutoPickTakesTheHighestFree) {
    MakeBusy(u'H');
    MakeBusy(u'Z');
    CFakeTessdrv device(u'Y' - u'A');
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", true, letterBusy));
    EXPECT_EQ(Stored().mountedLetter, u'Y');
    EXPECT_EQ(device.Codes(), (std::vector<uint32_t>{kIoctlTessSetOwner, IOCTL_VDISK_OPEN_FILE}));
}

TEST_F(MountTest, AllLettersBusy) {
    for (char16_t letter = u'D'; letter <= u'Z'; ++letter) MakeBusy(letter);
    EXPECT_EQ(PickFreeDriveLetter(), 0);
    EXPECT_TRUE(ListFreeDriveLetters().empty());
    SetPreferred(0);
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", true, letterBusy));
    EXPECT_FALSE(letterBusy);
    // A preferred letter that is busy, with nothing left to pick, is a busy letter.
    SetPreferred(u'H');
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", true, letterBusy));
    EXPECT_TRUE(letterBusy);
}

TEST_F(MountTest, LetterListsAndAutomaticChoice) {
    MakeBusy(u'Z');
    MakeBusy(u'E');
    EXPECT_EQ(PickFreeDriveLetter(), u'Y');
    const auto used = ListUsedDriveLetters();
    EXPECT_EQ(used, (std::vector<char16_t>{u'C', u'E', u'Z'}));
    const auto free = ListFreeDriveLetters();
    ASSERT_EQ(free.size(), 21u);
    EXPECT_EQ(free.front(), u'D');
    EXPECT_EQ(free.back(), u'Y');
}

TEST_F(MountTest, PreferredLetterBIsUsedWhenFree) {
    CFakeTessdrv device(1);
    SetPreferred(u'B');
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_EQ(Stored().mountedLetter, u'B');
}

TEST_F(MountTest, UnknownOrInvalidBoxesDoNotOpen) {
    CFakeTessdrv device(u'H' - u'A');
    EXPECT_FALSE(catalogue.OpenBox(u"nobody", u"right", true, letterBusy));
    SafeBox stored = Stored();
    stored.valid = 0;
    ASSERT_TRUE(catalogue.Update(stored));
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", true, letterBusy));
    EXPECT_FALSE(letterBusy);
    EXPECT_TRUE(device.Requests().empty());
}

TEST_F(MountTest, FailedOpenLeavesNoLetterBound) {
    // No driver answers on the device.
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_FALSE(Bound(u'H'));
    // The driver refuses the container.
    CFakeTessdrv device(u'H' - u'A');
    device.Fail(IOCTL_VDISK_OPEN_FILE, 5);
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_FALSE(letterBusy);
    EXPECT_FALSE(Bound(u'H'));
    EXPECT_EQ(Stored().mounted, 0);
    // A missing container.
    device.Fail(IOCTL_VDISK_OPEN_FILE, 0);
    std::filesystem::remove(HostOf(box.path));
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_FALSE(Bound(u'H'));
    EXPECT_EQ(device.Codes(), (std::vector<uint32_t>{kIoctlTessSetOwner, IOCTL_VDISK_OPEN_FILE}));
}

// A driver that does not know the owner request gives the volume to root: the box opens.
TEST_F(MountTest, ADriverThatRefusesTheOwnerStillOpensTheBox) {
    CFakeTessdrv device(u'H' - u'A');
    device.Fail(kIoctlTessSetOwner, 1);
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_EQ(Stored().mountedLetter, u'H');
}

// The second flag tells a failure past the password check from a wrong password, so that a
// caller never asks again for a password that was right.
TEST_F(MountTest, PasswordMatchedTellsFailuresPastThePasswordFromAWrongOne) {
    struct Case {
        const char* what;
        const char16_t* password;
        bool driverRuns;
        bool driverRefuses;
        bool letterTaken;
        bool wantBusy;
        bool wantMatched;
    };
    const Case cases[] = {
        {"wrong password", u"wrong", true, false, false, false, false},
        {"no driver", u"right", false, false, false, false, true},
        {"driver refuses", u"right", true, true, false, false, true},
        {"letter taken", u"right", true, false, true, true, true},
        {"wrong password, letter taken", u"wrong", true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CFakeTessdrv> device;
        if (c.driverRuns) device = std::make_unique<CFakeTessdrv>(u'H' - u'A');
        if (c.driverRefuses) device->Fail(IOCTL_VDISK_OPEN_FILE, 5);
        if (c.letterTaken) MakeBusy(u'H');
        bool passwordMatched = !c.wantMatched;
        EXPECT_FALSE(catalogue.OpenBox(u"box", c.password, false, letterBusy, passwordMatched));
        EXPECT_EQ(letterBusy, c.wantBusy);
        EXPECT_EQ(passwordMatched, c.wantMatched);
        EXPECT_EQ(Stored().mounted, 0);
        (void)RemoveDrive(u'H');  // cleanup: a letter already gone is fine
    }
    CFakeTessdrv device(u'H' - u'A');
    bool passwordMatched = false;
    EXPECT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy, passwordMatched));
    EXPECT_TRUE(passwordMatched);
    // Already open: nothing was checked.
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"right", false, letterBusy, passwordMatched));
    EXPECT_FALSE(passwordMatched);
}

TEST_F(MountTest, CloseBoxSendsItsControlsOnOneConnection) {
    CFakeTessdrv device(u'H' - u'A');
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    device.ClearRequests();
    // After a large write the lock writes it out first: a slow lock is no refusal.
    device.SetHandler(FSCTL_LOCK_VOLUME, [](const FakeTessdrvRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return FakeTessdrvAnswer{};
    });
    ASSERT_TRUE(catalogue.CloseBox(u"box", false, inUse));
    EXPECT_FALSE(inUse);
    EXPECT_EQ(device.Codes(), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME, IOCTL_VDISK_CLOSE_FILE,
                                                     FSCTL_DISMOUNT_VOLUME, FSCTL_UNLOCK_VOLUME}));
    for (const auto& r : device.Requests()) {
        EXPECT_EQ(r.connection, device.Requests()[0].connection);
        EXPECT_TRUE(r.input.empty());
    }
    EXPECT_FALSE(Bound(u'H'));
    EXPECT_EQ(Stored().mounted, 0);
    EXPECT_EQ(Stored().mountedLetter, 0);
    EXPECT_FALSE(catalogue.CloseBox(u"box", true, inUse));  // no longer open
}

TEST_F(MountTest, CloseBoxWithFilesInUse) {
    CFakeTessdrv device(u'H' - u'A');
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    device.SetFilesInUse(true);
    device.ClearRequests();
    EXPECT_FALSE(catalogue.CloseBox(u"box", false, inUse));
    EXPECT_TRUE(inUse);
    EXPECT_TRUE(Bound(u'H'));
    EXPECT_EQ(Stored().mounted, 1);
    EXPECT_EQ(device.Codes(), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME}));

    device.ClearRequests();
    ASSERT_TRUE(catalogue.CloseBox(u"box", true, inUse));
    EXPECT_FALSE(inUse);
    EXPECT_EQ(device.Codes(), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME, IOCTL_VDISK_CLOSE_FILE,
                                                     FSCTL_DISMOUNT_VOLUME}));
    EXPECT_FALSE(Bound(u'H'));
    EXPECT_FALSE(device.Attached());
}

TEST_F(MountTest, CloseBoxFailures) {
    auto device = std::make_unique<CFakeTessdrv>(u'H' - u'A');
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));

    // A control fails: the letter and the record stay.
    device->Fail(IOCTL_VDISK_CLOSE_FILE, 31);
    EXPECT_FALSE(catalogue.CloseBox(u"box", false, inUse));
    EXPECT_FALSE(inUse);
    EXPECT_TRUE(Bound(u'H'));
    EXPECT_EQ(Stored().mounted, 1);

    // The volume no longer opens: the letter goes, the record stays open.
    device.reset();
    EXPECT_FALSE(catalogue.CloseBox(u"box", true, inUse));
    EXPECT_FALSE(inUse);
    EXPECT_FALSE(Bound(u'H'));
    EXPECT_EQ(Stored().mounted, 1);
    EXPECT_EQ(Stored().mountedLetter, u'H');
}

TEST_F(MountTest, QueryCountsOnlyRepliesLongerThanSeventyNineBytes) {
    CFakeTessdrv device(u'K' - u'A');
    ASSERT_EQ(DefineDosDeviceRaw(u'K', DeviceNameForLetter(u'K')), 0u);
    struct Case {
        size_t length;
        bool attached;
    } cases[] = {{0, false}, {79, false}, {80, true}, {340, true}};
    for (const auto& c : cases) {
        std::vector<uint8_t> reply(c.length, 0);
        if (c.length > 80) std::memcpy(reply.data() + 76, "\\??\\C:\\a", 8);
        device.SetQueryReply(reply);
        QueryReply out{};
        EXPECT_EQ(QueryAttachedFile(u'K', out), c.attached) << c.length;
    }
    device.Fail(IOCTL_VDISK_QUERY_FILE, 1);
    QueryReply out{};
    EXPECT_FALSE(QueryAttachedFile(u'K', out));
    EXPECT_FALSE(QueryAttachedFile(u'L', out));  // nothing bound
}

TEST_F(MountTest, PartitionTypeOfDevicesAndFolders) {
    CFakeTessdrv device(u'K' - u'A');
    ASSERT_EQ(DefineDosDeviceRaw(u'K', DeviceNameForLetter(u'K')), 0u);
    EXPECT_EQ(QueryPartitionType(u'K'), kPartitionTypeNtfs);
    EXPECT_EQ(device.Requests().at(0).outputRoom, kPartitionInfoSize);
    device.Fail(IOCTL_DISK_GET_PARTITION_INFO, 1);
    EXPECT_EQ(QueryPartitionType(u'K'), 0);
    EXPECT_EQ(QueryPartitionType(u'L'), 0);
    // C: is a folder of the test's machine, on whatever file system the host has.
    const uint8_t c = QueryPartitionType(u'C');
    EXPECT_TRUE(c == kPartitionTypeNtfs || c == kPartitionTypeLinux) << int(c);
}

// The creation worker opens a box while the interface keeps reading the catalogue.
TEST_F(MountTest, DriverRequestsRunWithoutHoldingTheCatalogue) {
    CFakeTessdrv device(u'H' - u'A');
    std::thread reader;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    bool unblocked = false;
    device.SetHandler(IOCTL_VDISK_OPEN_FILE, [&](const FakeTessdrvRequest&) {
        reader = std::thread([this, done] {
            catalogue.Boxes();
            done->set_value();
        });
        unblocked = finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        return FakeTessdrvAnswer{};
    });
    EXPECT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    reader.join();
    EXPECT_TRUE(unblocked);
}

// Links a crash left behind give way to a new binding; a link to a live device stays busy.
TEST_F(MountTest, StaleLetterLinksGiveWayLiveOnesStayBusy) {
    CFakeTessdrv onZ(u'Z' - u'A');
    ASSERT_EQ(DefineDrive(u'Z', HostOf(u"C:\\gone")), 0u);
    SetPreferred(0);
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_EQ(Stored().mountedLetter, u'Z');
    EXPECT_EQ(*DriveTarget(u'Z'), std::filesystem::path(DeviceFolderHost(25)));
    ASSERT_TRUE(catalogue.CloseBox(u"box", false, inUse));

    // The preferred letter's link leads to a device that no driver serves any more.
    ASSERT_EQ(DefineDrive(u'H', DeviceFolderHost(u'Q' - u'A')), 0u);
    CFakeTessdrv onH(u'H' - u'A');
    SetPreferred(u'H');
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    EXPECT_EQ(*DriveTarget(u'H'), std::filesystem::path(DeviceFolderHost(7)));

    AddOtherBox();
    EXPECT_FALSE(catalogue.OpenBox(u"other", u"right", false, letterBusy));
    EXPECT_TRUE(letterBusy);
    EXPECT_EQ(*DriveTarget(u'H'), std::filesystem::path(DeviceFolderHost(7)));
    EXPECT_EQ(onH.Codes(), (std::vector<uint32_t>{kIoctlTessSetOwner, IOCTL_VDISK_OPEN_FILE}));
}

// A driver that takes no connection never holds the manager, and a time-out keeps the letter.
// (One that takes the connection and leaves the lock unanswered holds the close for as long as
// a healthy driver may take to write out a large volume.)
TEST_F(MountTest, WedgedDriverKeepsItsLetterAndNeverHangs) {
    auto device = std::make_unique<CFakeTessdrv>(u'H' - u'A');
    ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
    device.reset();  // its socket goes with it
    device = std::make_unique<CFakeTessdrv>(u'H' - u'A', FakeTessdrvMode::Wedged);
    CVolumeHandle queued;  // fills the wedged driver's queue
    ASSERT_EQ(queued.Open(u'H', VolumeAccess::Read), 0u);

    for (const bool force : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(catalogue.CloseBox(u"box", force, inUse));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_FALSE(inUse);
        EXPECT_TRUE(Bound(u'H'));
        EXPECT_EQ(Stored().mountedLetter, u'H');
    }
    AddOtherBox();
    EXPECT_FALSE(catalogue.OpenBox(u"other", u"right", false, letterBusy));
    EXPECT_TRUE(letterBusy);
    EXPECT_EQ(QueryPartitionType(u'H'), 0);
    EXPECT_TRUE(Bound(u'H'));
}

// The change goes to a free device as one request: the new key field and check block in front
// of the open request with the old password. The container itself is the driver's to write.
TEST_F(MountTest, ChangePasswordSendsOneRequestToAFreeDevice) {
    CFakeTessdrv device(u'Z' - u'A');
    const std::string before = ReadHostFile(HostOf(box.path));
    bool passwordWrong = true;
    bool boxOpen = true;
    ASSERT_TRUE(catalogue.ChangePassword(u"box", u"right", u"新pw", passwordWrong, boxOpen));
    EXPECT_FALSE(passwordWrong);
    EXPECT_FALSE(boxOpen);
    EXPECT_FALSE(Bound(u'Z'));
    EXPECT_EQ(ReadHostFile(HostOf(box.path)), before);
    EXPECT_EQ(Stored().mounted, 0);

    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kIoctlTessChangePassword);
    const std::string input(requests[0].input.begin(), requests[0].input.end());
    const std::string newField = "\xe6\x96\xb0pw";
    EXPECT_EQ(input.substr(0, 32), newField + std::string(32 - newField.size(), '\0'));
    const CheckBlock check = ComputeCheckBlock("Morvane", newField);
    EXPECT_EQ(input.substr(32, 64), std::string(check.begin(), check.end()));
    const auto open = BuildOpenFileInfo(kSafeBoxKeyTag, u"right", 8 << 20, box.path);
    EXPECT_EQ(input.substr(96), std::string(open.begin(), open.end()));
}

TEST_F(MountTest, ChangePasswordRefusalsSendNothingOrReportTheDriver) {
    struct Case {
        const char* what;
        const char16_t* oldPassword;
        std::u16string newPassword;
        uint32_t driverAnswer;  // 0xFFFFFFFF: no driver runs
        bool open;
        bool wantSent;
        bool wantWrong;
        bool wantBoxOpen;
    };
    const Case cases[] = {
        {"wrong old password", u"wrong", u"new", 0, false, false, true, false},
        {"empty new password", u"right", u"", 0, false, false, false, false},
        {"new password of 33", u"right", std::u16string(33, u'x'), 0, false, false, false, false},
        {"new password of 33 bytes", u"right", std::u16string(11, u'密'), 0, false, false, false,
         false},
        {"box open", u"right", u"new", 0, true, false, false, true},
        {"driver refuses", u"right", u"new", 5, false, true, false, false},
        {"driver has it attached", u"right", u"new", 32, false, true, false, true},
        {"no driver", u"right", u"new", 0xFFFFFFFF, false, false, false, false},
    };
    const std::string before = ReadHostFile(HostOf(box.path));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CFakeTessdrv> opened;
        if (c.open) {
            opened = std::make_unique<CFakeTessdrv>(u'H' - u'A');
            ASSERT_TRUE(catalogue.OpenBox(u"box", u"right", false, letterBusy));
        }
        std::unique_ptr<CFakeTessdrv> device;
        if (c.driverAnswer != 0xFFFFFFFF) {
            device = std::make_unique<CFakeTessdrv>(u'Z' - u'A');
            device->Fail(kIoctlTessChangePassword, c.driverAnswer);
        }
        bool passwordWrong = !c.wantWrong;
        bool boxOpen = !c.wantBoxOpen;
        EXPECT_FALSE(
            catalogue.ChangePassword(u"box", c.oldPassword, c.newPassword, passwordWrong, boxOpen));
        EXPECT_EQ(passwordWrong, c.wantWrong);
        EXPECT_EQ(boxOpen, c.wantBoxOpen);
        if (device) {
            EXPECT_EQ(!device->Requests().empty(), c.wantSent);
        }
        EXPECT_FALSE(Bound(u'Z'));
        EXPECT_EQ(ReadHostFile(HostOf(box.path)), before);
        if (c.open) {
            ASSERT_TRUE(catalogue.CloseBox(u"box", false, inUse));
        }
    }
    EXPECT_FALSE(catalogue.ChangePassword(u"missing", u"right", u"new"));
}

// A box made before new passwords were held to 32 bytes keeps the whole password in its check
// block and the cut one in the driver's key field: the same long password still opens it.
TEST_F(MountTest, ABoxMadeWithALongerPasswordOpensWithIt) {
    CFakeTessdrv device(u'J' - u'A');
    SafeBox old = box;
    old.name = u"old";
    old.path = u"C:\\boxes\\old.kva";
    old.driveLetter = u'J';
    old.password = std::u16string(11, u'密');
    ASSERT_TRUE(CreateContainerFile(old));
    ASSERT_TRUE(catalogue.Import(old));
    EXPECT_FALSE(catalogue.OpenBox(u"old", std::u16string(10, u'密'), false, letterBusy));
    ASSERT_TRUE(catalogue.OpenBox(u"old", old.password, false, letterBusy));
    const auto requests = device.Requests();
    ASSERT_FALSE(requests.empty());
    const auto& open = requests.back();
    ASSERT_EQ(open.code, IOCTL_VDISK_OPEN_FILE);
    EXPECT_EQ(std::string(open.input.begin() + kOpenInfoPasswordOffset,
                          open.input.begin() + kOpenInfoPasswordOffset + kKeyFieldSize),
              ToAnsi(std::u16string(10, u'密')) + std::string(2, '\0'));
}

// A container that cannot be read is no wrong password: the failure is the container's, and the
// log says why.
TEST_F(MountTest, ChangePasswordOnAnUnreadableContainerBlamesNoPassword) {
    CFakeTessdrv device(u'Z' - u'A');
    std::filesystem::remove(HostOf(box.path));
    bool passwordWrong = true;
    bool boxOpen = true;
    EXPECT_FALSE(catalogue.ChangePassword(u"box", u"right", u"new", passwordWrong, boxOpen));
    EXPECT_FALSE(passwordWrong);
    EXPECT_FALSE(boxOpen);
    EXPECT_TRUE(device.Requests().empty());
}

// The driver's backup copy carries a check block of its own: a password that matches only the
// backup (a damaged primary, a change cut short) opens the box and may change it.
TEST_F(MountTest, PasswordOfTheBackupCopyOpensAndChanges) {
    CFakeTessdrv device(u'H' - u'A');
    CFakeTessdrv free(u'Z' - u'A');
    const CheckBlock backup = ComputeCheckBlock("Morvane", "backup");
    {
        CFileHandle container;
        ASSERT_EQ(container.Open(box.path, FileAccess::ReadWrite, FileDisposition::OpenExisting),
                  0u);
        size_t done = 0;
        ASSERT_EQ(container.WriteAt(kBackupHeaderOffset + kCheckBlockOffset, backup.data(),
                                    backup.size(), done),
                  0u);
    }
    for (const char16_t* password : {u"right", u"backup"}) {
        ASSERT_TRUE(catalogue.OpenBox(u"box", password, false, letterBusy));
        ASSERT_TRUE(catalogue.CloseBox(u"box", false, inUse));
        EXPECT_TRUE(catalogue.ChangePassword(u"box", password, u"new"));
    }
    EXPECT_FALSE(catalogue.OpenBox(u"box", u"wrong", false, letterBusy));
}
