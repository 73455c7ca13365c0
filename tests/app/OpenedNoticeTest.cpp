// The opened notice's worker against the application object's lifetime: whether it waits for
// its second or for the GUI thread to show its box, it ends with the application object, without
// showing anything or opening the drive.
#include "app/OpenedNotice.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MessageBoxRecorder.h"
#include "platform/Prefix.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class OpenedNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = std::getenv("KESTROVA_TEST_ROOT");
        m_tools = root / "opener";
        fs::create_directories(m_tools);
        std::ofstream(m_tools / "xdg-open")
            << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n";
        fs::permissions(m_tools / "xdg-open", fs::perms(0755));
        setenv("KESTROVA_TOOL_PATH", m_tools.c_str(), 1);
        unsetenv("SUDO_USER");
        unsetenv("PKEXEC_UID");
        fs::create_directories(root / "drive");
        ASSERT_EQ(DefineDrive(u'H', root / "drive"), 0u);
    }
    void TearDown() override {
        (void)RemoveDrive(u'H');  // cleanup: a letter already gone is fine
        unsetenv("KESTROVA_TOOL_PATH");
    }

    // Runs an application object that starts a notice and is destroyed after `busy` on the
    // GUI thread without processing events; gives how long the destruction took.
    std::chrono::milliseconds RunApplication(std::chrono::milliseconds busy) {
        int argc = 1;
        char name[] = "notice";
        char* argv[] = {name, nullptr};
        auto application = std::make_unique<QCoreApplication>(argc, argv);
        ShowOpenedNotice(u'H');
        std::this_thread::sleep_for(busy);
        const auto start = std::chrono::steady_clock::now();
        application.reset();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    bool Opened() { return fs::exists(m_tools / "opened"); }

    fs::path m_tools;
    CMessageBoxRecorder m_messages;
};

}  // namespace

TEST_F(OpenedNoticeTest, EndsWithTheApplicationWhileWaitingItsSecond) {
    EXPECT_LT(RunApplication(0ms), 500ms);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(m_messages.Shown().empty());
    EXPECT_FALSE(Opened());
}

TEST_F(OpenedNoticeTest, EndsWithTheApplicationWhileItsBoxWaitsForTheGuiThread) {
    EXPECT_LT(RunApplication(1300ms), 500ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(m_messages.Shown().empty());
    EXPECT_FALSE(Opened());
}
