// The session ending under the running manager (log-out, a closed terminal, the display gone):
// the real program, the real driver daemon and, for the display, a virtual one that goes away.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "HostFiles.h"
#include "PollUntil.h"
#include "VirtualDisplay.h"
#include "engine/DriveLetters.h"
#include "engine/FirstRun.h"
#include "engine/ProductKey.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/ChildProcess.h"
#include "platform/DeviceControl.h"
#include "platform/Formatter.h"
#include "platform/Library.h"
#include "platform/Prefix.h"
#include "platform/VdiskInterface.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

uint8_t IgnoreProgress(uint32_t, uint32_t, void*) {
    return 1;
}

class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the driver needs root";
        fs::create_directories(KESTROVA_TEST_LEFTOVERS_DIR);
        m_note = fs::path(KESTROVA_TEST_LEFTOVERS_DIR) / std::to_string(getpid());
        std::ofstream(m_note) << m_root.string();
        m_daemon = SpawnProgram({KESTROVA_DRIVER_PATH});
        ASSERT_GT(m_daemon, 0);
        ASSERT_TRUE(PollUntil(
            [] {
                CVolumeHandle probe;
                (void)DefineDrive(u'Z', DeviceFolderHost(kDeviceCount - 1));  // the open says
                const bool up = probe.Open(u'Z', VolumeAccess::ReadWrite) == 0;
                (void)RemoveDrive(u'Z');  // a probe's letter: nothing to report
                return up;
            },
            10s));
        (void)IsFirstRun();  // uses up the first run: its prompt is not under test
        setenv("KESTROVA_UPDATE_URL", "http://127.0.0.1:1/", 1);
        fs::create_directories(m_root / "c/home/.config/Morvane");
        fs::create_directories(m_root / "c/boxes");
        SafeBoxCatalogue catalogue(u"C:\\home\\.config\\Morvane\\kestrova.xml");
        SafeBox box;
        box.name = u"会话";
        box.sizeMB = 16;
        box.path = u"C:\\boxes\\session.kva";
        box.driveLetter = u'T';
        box.password = u"pw";
        box.valid = 1;
        ASSERT_TRUE(catalogue.AddNew(box));
        bool letterBusy = false;
        ASSERT_TRUE(catalogue.OpenBox(box.name, box.password, false, letterBusy));
        auto formatEx =
            reinterpret_cast<PFORMATEX>(GetProcAddress(LoadLibraryW(u"fmifs.dll"), "FormatEx"));
        ASSERT_NE(formatEx, nullptr);
        formatEx(u"T:\\", 12, u"NTFS", u"session", 1, 0, IgnoreProgress);
        bool inUse = false;
        ASSERT_TRUE(catalogue.CloseBox(box.name, false, inUse));
    }

    void TearDown() override {
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            if (!WaitProgram(m_daemon, 30000)) kill(m_daemon, SIGKILL);
            WaitProgram(m_daemon);
        }
        fs::remove(m_note);
    }

    // Opens the box as the manager left it and sets the device number the close must reset.
    void OpenTheBox() {
        SafeBoxCatalogue catalogue(u"C:\\home\\.config\\Morvane\\kestrova.xml");
        ASSERT_TRUE(catalogue.Load());
        bool letterBusy = false;
        ASSERT_TRUE(catalogue.OpenBox(u"会话", u"pw", false, letterBusy));
        OpenProductKey().SetValue(u"KestrovaDeviceNumber", 7u, REG_DWORD);
    }

    // Starts the manager and waits until its main window runs.
    pid_t StartManager(const std::vector<std::string>& environment, const fs::path& output) {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = SpawnProgram(
            {KESTROVA_MANAGER_PATH}, {.stdoutFd = fd, .stderrFd = fd, .environment = environment});
        close(fd);
        EXPECT_TRUE(PollUntil(
            [&] { return ReadHostFile(output).find("加载初始数据成功") != std::string::npos; },
            30s))
            << ReadHostFile(output);
        std::this_thread::sleep_for(1500ms);  // on to its window
        return pid;
    }

    void ExpectEverythingClosed(const fs::path& output) {
        QueryReply reply{};
        EXPECT_FALSE(QueryAttachedFile(u'T', reply));
        EXPECT_FALSE(DriveTarget(u'T'));
        uint32_t number = 99;
        OpenProductKey().QueryValue(u"KestrovaDeviceNumber", number);
        EXPECT_EQ(number, 0u);
        EXPECT_NE(ReadHostFile(output).find("<<<< 程序退出"), std::string::npos)
            << ReadHostFile(output);
        // Nor is the box left shown to its person.
        const fs::path media = std::getenv("KESTROVA_MEDIA_ROOT");
        std::error_code error;
        for (const auto& person : fs::directory_iterator(media, error)) {
            EXPECT_FALSE(fs::exists(person.path() / "会话")) << person.path();
        }
    }

    const fs::path m_root = std::getenv("KESTROVA_TEST_ROOT");
    fs::path m_note;
    pid_t m_daemon = -1;
};

}  // namespace

// Log-out (SIGTERM) and a closed terminal (SIGHUP), in the main window's run and while start-up's
// first window is up: the first-run prompt runs an event loop of its own, and a box a former run
// left open is in the catalogue by then.
TEST_F(SessionEndTest, LogOutAndAClosedTerminalCloseEveryOpenBox) {
    const struct {
        int signal;
        bool firstRun;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        const std::string name =
            "manager-" + std::to_string(c.signal) + (c.firstRun ? "-first-run" : "");
        SCOPED_TRACE(name);
        OpenProductKey().SetValue(u"InitFlag", c.firstRun ? 0u : 1u, REG_DWORD);
        OpenTheBox();
        const fs::path output = m_root / (name + ".out");
        const pid_t manager = StartManager({"QT_QPA_PLATFORM=offscreen"}, output);
        kill(manager, c.signal);
        const auto status = WaitProgram(manager, 60000);
        ASSERT_TRUE(status) << "the manager did not end";
        EXPECT_EQ(*status, 0);
        ExpectEverythingClosed(output);
    }
}

// The toolkit ends the process itself when the display goes away.
TEST_F(SessionEndTest, TheDisplayGoingAwayClosesEveryOpenBox) {
    std::optional<CVirtualDisplay> display(std::in_place);
    ASSERT_FALSE(display->Name().empty());
    OpenTheBox();
    const fs::path output = m_root / "manager-display.out";
    const pid_t manager =
        StartManager({"DISPLAY=" + display->Name(), "QT_QPA_PLATFORM=xcb"}, output);
    display.reset();
    const auto status = WaitProgram(manager, 60000);
    ASSERT_TRUE(status) << "the manager did not end";
    ExpectEverythingClosed(output);
}
