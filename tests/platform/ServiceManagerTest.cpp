/*
 * Tests a service control manager that starts each service's program detached and waits, within a
 * start timeout, for the program to report that it is ready. Whether a service is running is
 * judged by who holds its lock file under the prefix's services folder. SetUp copies the test
 * service program onto drive C, clears the variables that pick its behaviour and opens the manager
 * with all access. TearDown stops whatever a test started and puts the start timeout and the
 * privilege override back to their defaults. The program writes what it saw as key=value lines
 * when given a report path.
 */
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
        // The folder lies on drive C so HostToWindows can give the program a Windows path.
        m_programFolder = fs::path(std::getenv("KESTROVA_C_DRIVE")) / "svc";
        fs::create_directories(m_programFolder);
        m_program = m_programFolder / "service.bin";
        // Overwrites the copy left by an earlier run.
        fs::copy_file(KESTROVA_TEST_SERVICE, m_program, fs::copy_options::overwrite_existing);
        // The service program reads these variables; clearing them keeps a mode or report path
        // from leaking out of an earlier test.
        unsetenv("KESTROVA_TEST_SERVICE_MODE");
        unsetenv("KESTROVA_TEST_SERVICE_REPORT");
        ASSERT_EQ(0u, OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &m_manager));
    }

    void TearDown() override {
        if (m_service) {
            bool running = false;
            // Cleanup: a failed query leaves nothing to stop, a failed stop nothing to do.
            (void)QueryServiceRunning(m_service, running);
            if (running) (void)StopService(m_service);
            CloseServiceHandle(m_service);
        }
        CloseServiceHandle(m_manager);
        // Tests shorten the timeout, so the default is set back for later ones.
        SetServiceStartTimeout(std::chrono::seconds(30));
        SetServiceManagerPrivilegeOverride(std::nullopt);
    }

    // The service's Windows path comes from the host path, and both its name and display name are
    // kServiceName.
    uint32_t CreateFor(const fs::path& program) {
        ServiceConfig config;
        config.serviceName = std::u16string(kServiceName);
        config.displayName = std::u16string(kServiceName);
        config.binaryPathName = HostToWindows(program.string());
        return CreateService(m_manager, config, SERVICE_ALL_ACCESS, &m_service);
    }

    bool Running() {
        bool running = false;
        EXPECT_EQ(0u, QueryServiceRunning(m_service, running));
        return running;
    }

    fs::path m_programFolder;
    fs::path m_program;
    SC_HANDLE m_manager = nullptr;
    SC_HANDLE m_service = nullptr;
};

// Splits each line at its first '=', so a value may itself contain '='. Lines without one are
// skipped, and a later duplicate key wins.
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
    const fs::path reportFile = m_programFolder / "report.txt";
    // Set before the start so the launched program sees it.
    setenv("KESTROVA_TEST_SERVICE_REPORT", reportFile.c_str(), 1);
    ASSERT_EQ(0u, CreateFor(m_program));
    ASSERT_EQ(0u, StartService(m_service));
    EXPECT_TRUE(Running());

    const auto report = ReadReport(reportFile);
    EXPECT_EQ(PrefixFolder().string(), report.at("prefix"));
    EXPECT_EQ((PrefixFolder() / "services" / "testsvc.lock").string(), report.at("lock"));
    // Only descriptors 0, 1 and 2 are open in the program.
    EXPECT_EQ("0,1,2", report.at("fds"));  // nothing of the caller's is inherited
    // A different session id means the program runs in its own session.
    EXPECT_NE(std::to_string(getsid(0)), report.at("session"));
    EXPECT_NE(std::to_string(getpid()), report.at("parent"));  // never the caller's child

    // Running is judged by the lock: a second start, also through another handle, finds it.
    EXPECT_EQ(kErrorServiceAlreadyRunning, StartService(m_service));
    SC_HANDLE again = nullptr;
    ASSERT_EQ(0u, OpenService(m_manager, u"TESTSVC", SERVICE_ALL_ACCESS, &again));
    EXPECT_EQ(kErrorServiceAlreadyRunning, StartService(again));
    CloseServiceHandle(again);

    // The stop signals the lock's holder, not whatever pid was last recorded.
    std::ofstream(PrefixFolder() / "services" / "testsvc.pid") << "999999\n";
    ASSERT_EQ(0u, StopService(m_service));
    EXPECT_FALSE(Running());
    // Once stopped, a second stop reports not-active.
    EXPECT_EQ(kErrorServiceNotActive, StopService(m_service));
    // A stale pid file does not make it look running; it starts again.
    ASSERT_EQ(0u, StartService(m_service));
    EXPECT_TRUE(Running());
}

TEST_F(ServiceManagerTest, ConcurrentStartsStartOneProgram) {
    ASSERT_EQ(0u, CreateFor(m_program));
    uint32_t results[2] = {99, 99};
    // Both threads call StartService on the same handle at once.
    std::thread first([&] { results[0] = StartService(m_service); });
    std::thread second([&] { results[1] = StartService(m_service); });
    first.join();
    second.join();
    EXPECT_EQ(kErrorServiceAlreadyRunning, results[0] + results[1]);
    EXPECT_TRUE(results[0] == 0 || results[1] == 0);
}

TEST_F(ServiceManagerTest, DatabaseErrors) {
    ASSERT_EQ(0u, CreateFor(m_program));
    SC_HANDLE other = nullptr;
    ServiceConfig config;
    config.serviceName = u"TestSvc";
    config.binaryPathName = HostToWindows(m_program.string());
    // "TestSvc" collides with "testsvc", so service names compare without case.
    EXPECT_EQ(kErrorServiceExists, CreateService(m_manager, config, SERVICE_ALL_ACCESS, &other));
    EXPECT_EQ(kErrorServiceDoesNotExist,
              OpenService(m_manager, u"nosuch", SERVICE_ALL_ACCESS, &other));
    // A slash makes the name invalid.
    config.serviceName = u"bad/name";
    EXPECT_EQ(kErrorInvalidServiceName,
              CreateService(m_manager, config, SERVICE_ALL_ACCESS, &other));

    // A handle with only SERVICE_STOP may not start the service.
    ASSERT_EQ(0u, OpenService(m_manager, kServiceName, SERVICE_STOP, &other));
    EXPECT_EQ(kErrorAccessDenied, StartService(other));
    CloseServiceHandle(other);

    SC_HANDLE remote = nullptr;
    EXPECT_EQ(kErrorBadNetPath, OpenSCManager(u"\\\\server", SC_MANAGER_ALL_ACCESS, &remote));

    ASSERT_EQ(0u, DeleteService(m_service));
    EXPECT_EQ(kErrorServiceDoesNotExist,
              OpenService(m_manager, kServiceName, SERVICE_ALL_ACCESS, &other));
}

// A missing program is "file not found" also when its folder is missing: callers count "path
// not found" as a success.
TEST_F(ServiceManagerTest, MissingProgramGivesFileNotFound) {
    ASSERT_EQ(0u, CreateFor(m_programFolder / "missing.bin"));
    EXPECT_EQ(kErrorFileNotFound, StartService(m_service));
    // The handle is closed and the service reopened by name before deletion; m_service is set to
    // null so TearDown does not close it again.
    CloseServiceHandle(m_service);
    m_service = nullptr;
    ASSERT_EQ(0u, OpenService(m_manager, kServiceName, SERVICE_ALL_ACCESS, &m_service));
    ASSERT_EQ(0u, DeleteService(m_service));
    CloseServiceHandle(m_service);
    m_service = nullptr;
    ASSERT_EQ(0u, CreateFor(m_programFolder / "no folder" / "missing.bin"));
    EXPECT_EQ(kErrorFileNotFound, StartService(m_service));
    EXPECT_FALSE(Running());
}

TEST_F(ServiceManagerTest, ProgramThatBreaksTheProtocolFailsToStart) {
    ASSERT_EQ(0u, CreateFor(m_program));
    // 500 ms keeps the "silent" case short.
    SetServiceStartTimeout(std::chrono::milliseconds(500));
    struct Case {
        const char* mode;
        uint32_t error;
    };
    // The program exiting and the program never taking its lock both count as aborted, while
    // staying silent hits the timeout.
    for (const Case c : {Case{"exit", kErrorProcessAborted}, Case{"nolock", kErrorProcessAborted},
                         Case{"silent", kErrorServiceRequestTimeout}}) {
        setenv("KESTROVA_TEST_SERVICE_MODE", c.mode, 1);
        EXPECT_EQ(c.error, StartService(m_service)) << c.mode;
        // A program that failed to start is not left holding the lock.
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Running()) << c.mode;
    }
}

TEST_F(ServiceManagerTest, AllAccessNeedsRoot) {
    SC_HANDLE manager = nullptr;
    // The override makes the process count as non-root: all access is refused, but connecting is
    // allowed. It is cleared before the fork so the child uses the real check.
    SetServiceManagerPrivilegeOverride(false);
    EXPECT_EQ(kErrorAccessDenied, OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &manager));
    EXPECT_EQ(0u, OpenSCManager(nullptr, SC_MANAGER_CONNECT, &manager));
    CloseServiceHandle(manager);
    SetServiceManagerPrivilegeOverride(std::nullopt);

    // The same for a real user who is not root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 10 means the uid could not be dropped, 11 that all access was not refused.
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
