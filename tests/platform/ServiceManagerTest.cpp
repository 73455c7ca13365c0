#include "platform/ServiceManager.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kServiceName = u"testsvc";

// A manager with one service whose program is the test's readiness-speaking program; whatever
// a test started is stopped at its end.
class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder_ = fs::path(std::getenv("KESTROVA_C_DRIVE")) / "svc";
        fs::create_directories(programFolder_);
        program_ = programFolder_ / "service.bin";
        fs::copy_file(KESTROVA_TEST_SERVICE, program_, fs::copy_options::overwrite_existing);
        unsetenv("KESTROVA_TEST_SERVICE_MODE");
        unsetenv("KESTROVA_TEST_SERVICE_REPORT");
        ASSERT_EQ(0u, OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &manager_));
    }

    void TearDown() override {
        if (service_) {
            bool running = false;
            QueryServiceRunning(service_, running);
            if (running) StopService(service_);
            CloseServiceHandle(service_);
        }
        CloseServiceHandle(manager_);
        SetServiceStartTimeout(std::chrono::seconds(30));
        SetServiceManagerPrivilegeOverride(std::nullopt);
    }

    uint32_t CreateFor(const fs::path& program) {
        ServiceConfig config;
        config.serviceName = std::u16string(kServiceName);
        config.displayName = std::u16string(kServiceName);
        config.binaryPathName = HostToWindows(program.string());
        return CreateService(manager_, config, SERVICE_ALL_ACCESS, &service_);
    }

    bool Running() {
        bool running = false;
        EXPECT_EQ(0u, QueryServiceRunning(service_, running));
        return running;
    }

    fs::path programFolder_;
    fs::path program_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

std::map<std::string, std::string> ReadReport(const fs::path& path) {
    std::map<std::string, std::string> report;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return report;
}

TEST_F(ServiceManagerTest, StartRunsTheProgramDetachedUntilStopped) {
    const fs::path reportFile = programFolder_ / "report.txt";
    setenv("KESTROVA_TEST_SERVICE_REPORT", reportFile.c_str(), 1);
    ASSERT_EQ(0u, CreateFor(program_));
    ASSERT_EQ(0u, StartService(service_));
    EXPECT_TRUE(Running());

    const auto report = ReadReport(reportFile);
    EXPECT_EQ(PrefixFolder().string(), report.at("prefix"));
    EXPECT_EQ((PrefixFolder() / "services" / "testsvc.lock").string(), report.at("lock"));
    EXPECT_EQ("0,1,2", report.at("fds"));  // nothing of the caller's is inherited
    EXPECT_NE(std::to_string(getsid(0)), report.at("session"));
    EXPECT_NE(std::to_string(getpid()), report.at("parent"));  // never the caller's child

    // Running is judged by the lock: a second start, also through another handle, finds it.
    EXPECT_EQ(kErrorServiceAlreadyRunning, StartService(service_));
    SC_HANDLE again = nullptr;
    ASSERT_EQ(0u, OpenService(manager_, u"TESTSVC", SERVICE_ALL_ACCESS, &again));
    EXPECT_EQ(kErrorServiceAlreadyRunning, StartService(again));
    CloseServiceHandle(again);

    // The stop signals the lock's holder, not whatever pid was last recorded.
    std::ofstream(PrefixFolder() / "services" / "testsvc.pid") << "999999\n";
    ASSERT_EQ(0u, StopService(service_));
    EXPECT_FALSE(Running());
    EXPECT_EQ(kErrorServiceNotActive, StopService(service_));
    // A stale pid file does not make it look running; it starts again.
    ASSERT_EQ(0u, StartService(service_));
    EXPECT_TRUE(Running());
}

TEST_F(ServiceManagerTest, ConcurrentStartsStartOneProgram) {
    ASSERT_EQ(0u, CreateFor(program_));
    uint32_t results[2] = {99, 99};
    std::thread first([&] { results[0] = StartService(service_); });
    std::thread second([&] { results[1] = StartService(service_); });
    first.join();
    second.join();
    EXPECT_EQ(kErrorServiceAlreadyRunning, results[0] + results[1]);
    EXPECT_TRUE(results[0] == 0 || results[1] == 0);
}

TEST_F(ServiceManagerTest, DatabaseErrors) {
    ASSERT_EQ(0u, CreateFor(program_));
    SC_HANDLE other = nullptr;
    ServiceConfig config;
    config.serviceName = u"TestSvc";
    config.binaryPathName = HostToWindows(program_.string());
    EXPECT_EQ(kErrorServiceExists, CreateService(manager_, config, SERVICE_ALL_ACCESS, &other));
    EXPECT_EQ(kErrorServiceDoesNotExist,
              OpenService(manager_, u"nosuch", SERVICE_ALL_ACCESS, &other));
    config.serviceName = u"bad/name";
    EXPECT_EQ(kErrorInvalidServiceName,
              CreateService(manager_, config, SERVICE_ALL_ACCESS, &other));

    ASSERT_EQ(0u, OpenService(manager_, kServiceName, SERVICE_STOP, &other));
    EXPECT_EQ(kErrorAccessDenied, StartService(other));
    CloseServiceHandle(other);

    SC_HANDLE remote = nullptr;
    EXPECT_EQ(kErrorBadNetPath, OpenSCManager(u"\\\\server", SC_MANAGER_ALL_ACCESS, &remote));

    ASSERT_EQ(0u, DeleteService(service_));
    EXPECT_EQ(kErrorServiceDoesNotExist,
              OpenService(manager_, kServiceName, SERVICE_ALL_ACCESS, &other));
}

// A missing program is "file not found" also when its folder is missing: callers count "path
// not found" as a success.
TEST_F(ServiceManagerTest, MissingProgramGivesFileNotFound) {
    ASSERT_EQ(0u, CreateFor(programFolder_ / "missing.bin"));
    EXPECT_EQ(kErrorFileNotFound, StartService(service_));
    CloseServiceHandle(service_);
    service_ = nullptr;
    ASSERT_EQ(0u, OpenService(manager_, kServiceName, SERVICE_ALL_ACCESS, &service_));
    ASSERT_EQ(0u, DeleteService(service_));
    CloseServiceHandle(service_);
    service_ = nullptr;
    ASSERT_EQ(0u, CreateFor(programFolder_ / "no folder" / "missing.bin"));
    EXPECT_EQ(kErrorFileNotFound, StartService(service_));
    EXPECT_FALSE(Running());
}

TEST_F(ServiceManagerTest, ProgramThatBreaksTheProtocolFailsToStart) {
    ASSERT_EQ(0u, CreateFor(program_));
    SetServiceStartTimeout(std::chrono::milliseconds(500));
    struct Case {
        const char* mode;
        uint32_t error;
    };
    for (const Case c : {Case{"exit", kErrorProcessAborted}, Case{"nolock", kErrorProcessAborted},
                         Case{"silent", kErrorServiceRequestTimeout}}) {
        setenv("KESTROVA_TEST_SERVICE_MODE", c.mode, 1);
        EXPECT_EQ(c.error, StartService(service_)) << c.mode;
        // A program that failed to start is not left holding the lock.
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Running()) << c.mode;
    }
}

TEST_F(ServiceManagerTest, AllAccessNeedsRoot) {
    SC_HANDLE manager = nullptr;
    SetServiceManagerPrivilegeOverride(false);
    EXPECT_EQ(kErrorAccessDenied, OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &manager));
    EXPECT_EQ(0u, OpenSCManager(nullptr, SC_MANAGER_CONNECT, &manager));
    CloseServiceHandle(manager);
    SetServiceManagerPrivilegeOverride(std::nullopt);

    // The same for a real user who is not root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        SC_HANDLE m = nullptr;
        _exit(OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &m) == kErrorAccessDenied ? 0 : 11);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
