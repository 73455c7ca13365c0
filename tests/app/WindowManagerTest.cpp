// The manager's main window under a real window manager (openbox) on a virtual display, started
// afresh several times and driven by real pointer input (xdotool): where a right click's menu
// opens and where the first drag of the title strip takes the window, both read back from the X
// server. Whether the toolkit knows where its window is depends on a race with the window
// manager's first configure, so each start is tried.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "HostFiles.h"
#include "PollUntil.h"
#include "VirtualDisplay.h"
#include "engine/FirstRun.h"
#include "platform/ChildProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kStarts = 6;
constexpr char kTitle[] = "Morvane保险箱 V1.2";
// The first box's image in the list, from the window's top left: the list lies at (23, 305).
constexpr int kBoxX = 61, kBoxY = 325;
// A point of the title strip clear of its buttons, and how far a drag takes it.
constexpr int kStripX = 300, kStripY = 8;
constexpr int kDragX = 60, kDragY = 40;

struct Point {
    int x = -1, y = -1;
};

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_display.Name().empty()) << "cannot start a virtual display (Xvfb)";
        setenv("DISPLAY", m_display.Name().c_str(), 1);
        const std::string openbox = FindProgram("openbox");
        ASSERT_FALSE(openbox.empty()) << "openbox is not installed (scripts/install-deps.sh)";
        ASSERT_FALSE(FindProgram("xdotool").empty())
            << "xdotool is not installed (scripts/install-deps.sh)";
        m_windowManager = SpawnProgram({openbox}, {.dieWithParent = true});
        ASSERT_GT(m_windowManager, 0);
        // It has taken the screen once it names itself on the root window.
        ASSERT_TRUE(PollUntil(
            [] {
                return Output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                       std::string::npos;
            },
            10s, 50ms));

        (void)IsFirstRun();  // uses up the first run: its prompt is not under test
        const fs::path c = std::getenv("KESTROVA_C_DRIVE");
        fs::create_directories(c / "boxes");
        WriteHostFile(c / "boxes/box.kva", std::string(4096, 'k'));  // the list asks no more
        fs::create_directories(c / "home/.config/Morvane");
        WriteHostFile(c / "home/.config/Morvane/kestrova.xml",
                      "<Root><kv_list><LoadOnStart>0</LoadOnStart><UpgradeMode>0</UpgradeMode>"
                      "<DefaultDataPath>C:\\boxes</DefaultDataPath><kestrova><name>box</name>"
                      "<size>8</size><driver>0</driver><path>C:\\boxes\\box.kva</path>"
                      "<description></description></kestrova></kv_list></Root>\n");
    }

    void TearDown() override {
        StopManager();
        if (m_windowManager > 0) {
            kill(m_windowManager, SIGTERM);
            if (!WaitProgram(m_windowManager, 10000)) kill(m_windowManager, SIGKILL);
            WaitProgram(m_windowManager);
        }
    }

    // A command's standard output; empty when it failed.
    static std::string Output(const std::string& command) {
        std::string output;
        FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
        if (!pipe) return output;
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        return pclose(pipe) == 0 ? output : std::string();
    }

    // Where the X server has a window's top left.
    static Point Position(const std::string& window) {
        std::istringstream info(Output("xdotool getwindowgeometry " + window));
        std::string word;
        Point at;
        while (info >> word) {
            if (word == "Position:" && info >> word)
                std::sscanf(word.c_str(), "%d,%d", &at.x, &at.y);
        }
        return at;
    }

    // The visible windows of the manager other than its main window (its popup menu).
    std::string Popup() const {
        std::istringstream ids(Output("xdotool search --onlyvisible --class kestrova"));
        std::string id;
        while (ids >> id) {
            if (id != m_window) return id;
        }
        return {};
    }

    // Starts the manager and waits for its main window on the display.
    void StartManager() {
        const std::string display = "DISPLAY=" + m_display.Name();
        m_manager = SpawnProgram({KESTROVA_MANAGER_PATH},
                                 {.environment = {display, "QT_QPA_PLATFORM=xcb",
                                                  "KESTROVA_UPDATE_URL=http://127.0.0.1:1"}});
        ASSERT_GT(m_manager, 0);
        ASSERT_TRUE(PollUntil(
            [&] {
                std::istringstream ids(
                    Output(std::string("xdotool search --onlyvisible --name '") + kTitle + "'"));
                return static_cast<bool>(ids >> m_window);
            },
            30s, 50ms));
    }

    void StopManager() {
        if (m_manager <= 0) return;
        kill(m_manager, SIGTERM);
        if (!WaitProgram(m_manager, 30000)) kill(m_manager, SIGKILL);
        WaitProgram(m_manager);
        m_manager = -1;
        m_window.clear();
    }

    CVirtualDisplay m_display;
    pid_t m_windowManager = -1;
    pid_t m_manager = -1;
    std::string m_window;
};

}  // namespace

TEST_F(WindowManagerTest, TheBoxMenuOpensAtThePointerAndTheFirstDragFollowsIt) {
    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_NO_FATAL_FAILURE(StartManager());
        const Point window = Position(m_window);

        const Point click{window.x + kBoxX, window.y + kBoxY};
        (void)Output("xdotool mousemove " + std::to_string(click.x) + " " +
                     std::to_string(click.y) + " click 3");
        std::string popup;
        EXPECT_TRUE(PollUntil([&] { return !(popup = Popup()).empty(); }, 10s, 50ms)) << "no menu";
        if (!popup.empty()) {
            const Point menu = Position(popup);
            EXPECT_LE(std::abs(menu.x - click.x) + std::abs(menu.y - click.y), 4)
                << "menu at " << menu.x << "," << menu.y << " for a click at " << click.x << ","
                << click.y;
            (void)Output("xdotool key Escape");
            EXPECT_TRUE(PollUntil([&] { return Popup().empty(); }, 10s, 50ms));
        }

        const Point grab{window.x + kStripX, window.y + kStripY};
        (void)Output("xdotool mousemove " + std::to_string(grab.x) + " " + std::to_string(grab.y) +
                     " mousedown 1 sleep 0.3 mousemove " + std::to_string(grab.x + kDragX / 2) +
                     " " + std::to_string(grab.y + kDragY / 2) + " sleep 0.3 mousemove " +
                     std::to_string(grab.x + kDragX) + " " + std::to_string(grab.y + kDragY) +
                     " sleep 0.3 mouseup 1");
        Point moved;
        EXPECT_TRUE(PollUntil(
            [&] {
                moved = Position(m_window);
                return moved.x == window.x + kDragX && moved.y == window.y + kDragY;
            },
            5s, 50ms))
            << "from " << window.x << "," << window.y << " to " << moved.x << "," << moved.y;
        StopManager();
    }
}
