// Starting a program from a Windows command line, as the update check starts the updater.
#include "platform/ProcessStart.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// A program that writes its arguments, one a line, into "<its name>.ran" beside itself.
void WriteRecorder(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // Output of the whole loop goes to "$0.ran", so a run with no arguments still leaves an empty
    // file.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.ran\"\n";
    chmod(path.c_str(), 0755);
}

// Polls up to 500 times at 10 ms, about 5 s, then waits 20 ms more so the script can finish
// writing. Returns "(not run)" if the file never appears.
std::string WaitForRun(const fs::path& program) {
    const fs::path ran = program.string() + ".ran";
    for (int i = 0; i < 500 && !fs::exists(ran); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream file(ran);
    return fs::exists(ran) ? std::string(std::istreambuf_iterator<char>(file), {}) : "(not run)";
}

const fs::path kDrive = std::getenv("KESTROVA_C_DRIVE");

}  // namespace

TEST(ProcessStartTest, AnExeNameStartsTheProgramWithoutTheSuffix) {
    // The program has no suffix, so the .exe in the command line must be dropped to find it.
    WriteRecorder(kDrive / "app" / "update");
    EXPECT_EQ(StartProgramFromCommandLine(u"C:\\app\\update.exe"), 0u);
    EXPECT_EQ(WaitForRun(kDrive / "app" / "update"), "");
}

TEST(ProcessStartTest, AnUnquotedPathWithBlanksAndArguments) {
    // Splitting at the first blank gives "C:\Program", a folder, which must be passed over for
    // "C:\Program Files\tool".
    fs::create_directories(kDrive / "Program");  // a folder is no program
    WriteRecorder(kDrive / "Program Files" / "tool");
    EXPECT_EQ(StartProgramFromCommandLine(u"C:\\Program Files\\tool.exe /VerySilent \"a b\""), 0u);
    EXPECT_EQ(WaitForRun(kDrive / "Program Files" / "tool"), "/VerySilent\na b\n");
}

TEST(ProcessStartTest, AQuotedPath) {
    WriteRecorder(kDrive / "my app" / "setup");
    EXPECT_EQ(StartProgramFromCommandLine(u"\"C:\\my app\\setup\" x"), 0u);
    EXPECT_EQ(WaitForRun(kDrive / "my app" / "setup"), "x\n");
}

TEST(ProcessStartTest, AMissingProgramIsFileNotFound) {
    EXPECT_EQ(StartProgramFromCommandLine(u"C:\\nowhere\\update.exe"), kErrorFileNotFound);
    EXPECT_EQ(StartProgramFromCommandLine(u"\"C:\\nowhere\\update.exe\""), kErrorFileNotFound);
    // An empty command line also gives file not found.
    EXPECT_EQ(StartProgramFromCommandLine(u""), kErrorFileNotFound);
}

TEST(ProcessStartTest, AHiddenProgramHasNoTerminal) {
    const fs::path program = kDrive / "app" / "Setup.exe";
    fs::create_directories(program.parent_path());
    // The script exits 1 without writing .ran when any of its three standard streams is a
    // terminal, so a run that kept one would read "(not run)".
    std::ofstream(program) << "#!/bin/sh\n[ -t 0 ] || [ -t 1 ] || [ -t 2 ] && exit 1\n"
                              "echo \"$1\" > \"$0.ran\"\n";
    chmod(program.c_str(), 0755);
    EXPECT_EQ(StartProgramFromCommandLine(u"C:\\app\\Setup.exe /VerySilent", ProcessWindow::Hidden),
              0u);
    EXPECT_EQ(WaitForRun(program), "/VerySilent\n");
}
