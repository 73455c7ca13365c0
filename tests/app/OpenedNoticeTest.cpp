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
        tools_ = root / "opener";
        fs::create_directories(tools_);
        std::ofstream(tools_ / "xdg-open")
            << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n";
        fs::permissions(tools_ / "xdg-open", fs::perms(0755));
        setenv("KESTROVA_TOOL_PATH", tools_.c_str(), 1);
        unsetenv("SUDO_USER");
        unsetenv("PKEXEC_UID");
        fs::create_directories(root / "drive");
        ASSERT_EQ(DefineDrive(u'H', root / "drive"), 0u);
    }
    void TearDown() override {
        RemoveDrive(u'H');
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

    bool Opened() { return fs::exists(tools_ / "opened"); }

    fs::path tools_;
    CMessageBoxRecorder messages_;
};

}  // namespace

TEST_F(OpenedNoticeTest, EndsWithTheApplicationWhileWaitingItsSecond) {
    EXPECT_LT(RunApplication(0ms), 500ms);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(messages_.Shown().empty());
    EXPECT_FALSE(Opened());
}

TEST_F(OpenedNoticeTest, EndsWithTheApplicationWhileItsBoxWaitsForTheGuiThread) {
    EXPECT_LT(RunApplication(1300ms), 500ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(messages_.Shown().empty());
    EXPECT_FALSE(Opened());
}

// A drive the file manager cannot be asked to show is the user's to know; a shown one says nothing.
TEST_F(OpenedNoticeTest, DriveThatCannotBeShownTellsTheUser) {
    ShowDriveInFileManager(u'H');
    for (int i = 0; i < 300 && !Opened(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(Opened());
    EXPECT_TRUE(messages_.Shown().empty());

    ShowDriveInFileManager(u'K');  // bound to nothing
    const auto shown = messages_.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"无法打开保险箱所在的驱动器!");
    EXPECT_EQ(shown[0].caption, kProductTitle);
    EXPECT_EQ(shown[0].style, kMbIconError);
}
