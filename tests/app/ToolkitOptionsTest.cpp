// The programs that run as root, started with the toolkit's own options on their command line:
// whoever starts them must not choose a plugin folder, platform, style or style sheet for root.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HostFiles.h"
#include "platform/ChildProcess.h"
#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

// A folder standing for the caller's plugins and style sheet: nothing may so much as open it.
fs::path MarkerFolder() {
    const fs::path folder = fs::path(std::getenv("KESTROVA_TEST_ROOT")) / "marker";
    fs::create_directories(folder / "platforms");
    fs::create_directories(folder / "styles");
    WriteHostFile(folder / "marker.qss", "QWidget { background: red; }");
    return folder;
}

std::vector<std::string> WithToolkitOptions(const std::string& program, const fs::path& marker) {
    return {program,
            "-platformpluginpath",
            marker.string(),
            "-platform",
            "marker",
            "-plugin",
            "marker",
            "-style",
            "marker",
            "-stylesheet",
            (marker / "marker.qss").string(),
            "-qmljsdebugger=port:4243,block",
            "-reverse"};
}

// Starts the program and waits until its toolkit has loaded the platform it was meant to (the
// environment's), or it ended; then ends it. A toolkit that took the options would have ended it
// at once: there is no platform "marker".
bool RunsPastTheToolkit(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment) {
    const fs::path output = fs::path(std::getenv("KESTROVA_TEST_ROOT")) / "program.out";
    const CUniqueFd out(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    std::vector<std::string> withPlatform = environment;
    withPlatform.push_back("QT_QPA_PLATFORM=offscreen");
    const pid_t pid = SpawnProgram(argv, {.stdoutFd = out.Get(),
                                          .stderrFd = out.Get(),
                                          .dieWithParent = true,
                                          .environment = withPlatform});
    if (pid <= 0) return false;
    const fs::path maps = "/proc/" + std::to_string(pid) + "/maps";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool running = true;
    while (ReadHostFile(maps).find("libqoffscreen") == std::string::npos) {
        if (WaitProgram(pid, 100) || std::chrono::steady_clock::now() > deadline) {
            running = false;
            break;
        }
    }
    if (running) {
        kill(pid, SIGKILL);
        WaitProgram(pid);
    }
    EXPECT_TRUE(running) << ReadHostFile(output);
    return running;
}

TEST(ToolkitOptions, TheManagerTakesNone) {
    const fs::path marker = MarkerFolder();
    COpenWatch watch(marker);
    EXPECT_TRUE(RunsPastTheToolkit(WithToolkitOptions(KESTROVA_MANAGER_PATH, marker), {}));
    EXPECT_EQ(watch.Opened(), "");
}

TEST(ToolkitOptions, TheUpdaterTakesNone) {
    const fs::path marker = MarkerFolder();
    COpenWatch watch(marker);
    EXPECT_TRUE(RunsPastTheToolkit(WithToolkitOptions(KESTROVA_UPDATER_PATH, marker), {}));
    EXPECT_EQ(watch.Opened(), "");
}

}  // namespace
