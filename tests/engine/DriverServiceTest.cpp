/*
 * Tests InstallDriverService and ResetDeviceNumber. InstallDriverService copies the driver from
 * the program's "drv" folder into the system DRIVERS folder and starts the "tessdrv" service. On a
 * later run it leaves an existing service and its installed file as they are. When the service
 * manager cannot be opened or the service cannot be created, it fails with one error box and one
 * log line. When the driver file is missing, it fails with neither. The fixture installs a test
 * program as the driver, collects debug output into a mutex-guarded list and stops a running
 * "tessdrv" after each test.
 */
#include "engine/DriverService.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/MessageBoxRecorder.h"
#include "engine/ProductKey.h"
#include "engine/Reg.h"
#include "platform/DebugOutput.h"
#include "platform/Prefix.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

// Each test gets the driver file (a program that speaks the readiness protocol) in the program's
// "drv" folder, a message recorder and the log's lines; a started driver is stopped at the end.
class DriverServiceTest : public ::testing::Test {
protected:
    // The overwrite makes every test start from the same driver bytes, even after a test replaced
    // or removed the source. The previous sink is kept so TearDown can put it back.
    void SetUp() override {
        m_source = fs::path(std::getenv("KESTROVA_APP_FOLDER")) / "drv" / "QelKestrova.sys";
        m_destination = SystemFolderHost() / "DRIVERS" / "QelKestrova.sys";
        fs::create_directories(m_source.parent_path());
        fs::copy_file(KESTROVA_TEST_SERVICE, m_source, fs::copy_options::overwrite_existing);
        // The sink and LogLinesOf lock the same mutex, so the list is never copied while a line is
        // being appended.
        m_previousSink = SetDebugOutputSink([this](std::u16string_view text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_logLines.emplace_back(text);
        });
    }

    // The privilege override is cleared before OpenSCManager. Otherwise, after a test that denied
    // access, the cleanup's own open would be refused and a running driver would stay up.
    void TearDown() override {
        SetDebugOutputSink(m_previousSink);
        SetServiceManagerPrivilegeOverride(std::nullopt);
        SC_HANDLE manager = nullptr, service = nullptr;
        // These calls return 0 on success. Any other value means there is nothing this cleanup can
        // reach.
        if (OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &manager) != 0) return;
        if (OpenService(manager, u"tessdrv", SERVICE_ALL_ACCESS, &service) == 0) {
            bool running = false;
            // Cleanup: a failed query leaves nothing to stop, a failed stop nothing to do.
            (void)QueryServiceRunning(service, running);
            if (running) (void)StopService(service);
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
    }

    // A service that cannot be opened counts as not running, because running keeps its false. Only
    // a failed manager open or a failed query is reported as a test failure.
    bool DriverRunning() {
        SC_HANDLE manager = nullptr, service = nullptr;
        bool running = false;
        EXPECT_EQ(0u, OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &manager));
        if (OpenService(manager, u"tessdrv", SERVICE_QUERY_STATUS, &service) == 0) {
            EXPECT_EQ(QueryServiceRunning(service, running), 0u);
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
        return running;
    }

    // Matching on a substring such as "Kestrova.cpp" keeps only the lines that carry that source
    // name, whatever else wrote to the debug output.
    std::vector<std::u16string> LogLinesOf(std::u16string_view sourceName) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::u16string> lines;
        for (const auto& line : m_logLines) {
            if (line.find(sourceName) != std::u16string::npos) lines.push_back(line);
        }
        return lines;
    }

    // The file is read in binary, so the comparison is byte for byte.
    static std::string Content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    fs::path m_source;
    fs::path m_destination;
    CMessageBoxRecorder m_recorder;
    DebugOutputSink m_previousSink;
    std::mutex m_lock;
    std::vector<std::u16string> m_logLines;
};

TEST_F(DriverServiceTest, InstallsStartsAndOnTheSecondRunFindsItRunning) {
    ASSERT_TRUE(InstallDriverService());
    EXPECT_TRUE(DriverRunning());
    ASSERT_TRUE(fs::exists(m_destination));
    struct stat st;
    ASSERT_EQ(0, stat(m_destination.c_str(), &st));
    EXPECT_NE(0u, st.st_mode & S_IXUSR);  // copied as a program
    const std::string installed = Content(m_destination);
    EXPECT_EQ(Content(KESTROVA_TEST_SERVICE), installed);

    // A newer driver in "drv" does not replace the installed one; the service exists (1073) and
    // runs (1056), which is success without a word.
    fs::remove(m_source);
    // The later write time makes the source look newer. The second install must still keep the
    // installed copy.
    std::ofstream(m_source) << "newer driver";
    fs::last_write_time(m_source, fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(InstallDriverService());
    EXPECT_EQ(installed, Content(m_destination));
    EXPECT_TRUE(DriverRunning());
    EXPECT_TRUE(m_recorder.Shown().empty());
    EXPECT_TRUE(LogLinesOf(u"Kestrova.cpp").empty());

    // A stopped driver is started again from the installed file.
    SC_HANDLE manager = nullptr, service = nullptr;
    // The service is stopped behind InstallDriverService's back, to check that the next call
    // starts it again.
    ASSERT_EQ(0u, OpenSCManager(nullptr, SC_MANAGER_ALL_ACCESS, &manager));
    ASSERT_EQ(0u, OpenService(manager, u"tessdrv", SERVICE_ALL_ACCESS, &service));
    ASSERT_EQ(0u, StopService(service));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    EXPECT_TRUE(InstallDriverService());
    EXPECT_TRUE(DriverRunning());
}

TEST_F(DriverServiceTest, NoManagerAccessIsLoggedAndShown) {
    SetServiceManagerPrivilegeOverride(false);
    EXPECT_FALSE(InstallDriverService());

    const auto shown = m_recorder.Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(MessageBoxKind::Extended, shown[0].kind);
    EXPECT_EQ(nullptr, shown[0].owner);
    EXPECT_EQ(u"无法打开驱动数据库!\nErrCode=0x00000005(拒绝访问。)", shown[0].text);
    EXPECT_EQ(kProductTitle, shown[0].caption);
    EXPECT_EQ(kMbIconError, shown[0].style);

    const auto lines = LogLinesOf(u"Kestrova.cpp");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::u16string::npos, lines[0].find(u"\t\"ERROR\"\t")) << Utf8FromText(lines[0]);
    EXPECT_NE(
        std::u16string::npos,
        lines[0].find(
            u"\t\"Kestrova.cpp\"\t156\t\"无法打开驱动数据库! ErrCode=0x00000005(拒绝访问。)\"\r\n"))
        << Utf8FromText(lines[0]);
}

TEST_F(DriverServiceTest, ServiceThatCannotBeCreatedIsLoggedAndShown) {
    // A database that cannot be locked refuses every creation.
    ASSERT_TRUE(fs::create_directories(PrefixFolder() / "services" / ".database.lock"));
    EXPECT_FALSE(InstallDriverService());

    const auto shown = m_recorder.Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(u"无法创建或打开驱动服务!\nErrCode=0x00000005(拒绝访问。)", shown[0].text);
    EXPECT_EQ(kMbIconError, shown[0].style);
    const auto lines = LogLinesOf(u"Kestrova.cpp");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::u16string::npos,
              lines[0].find(u"\t\"Kestrova.cpp\"\t145\t\"无法创建或打开驱动服务! "
                            u"ErrCode=0x00000005(拒绝访问。)\"\r\n"))
        << Utf8FromText(lines[0]);
}

TEST_F(DriverServiceTest, MissingDriverFileFailsQuietly) {
    fs::remove(m_source);
    // Without a source file nothing is copied or started, and neither a message nor a log line
    // appears.
    EXPECT_FALSE(InstallDriverService());
    EXPECT_FALSE(fs::exists(m_destination));
    EXPECT_FALSE(DriverRunning());
    EXPECT_TRUE(m_recorder.Shown().empty());
    EXPECT_TRUE(LogLinesOf(u"Kestrova.cpp").empty());
}

TEST_F(DriverServiceTest, ResetDeviceNumberWritesZero) {
    {
        // The block closes this handle before ResetDeviceNumber opens the product key for itself.
        CReg key = OpenProductKey();
        key.SetValue(u"KestrovaDeviceNumber", 3u, REG_DWORD);
    }
    ResetDeviceNumber();
    CReg key = OpenProductKey();
    // The 99 makes sure that a query which writes nothing cannot pass as the expected zero.
    uint32_t number = 99;
    key.QueryValue(u"KestrovaDeviceNumber", number);
    EXPECT_EQ(0u, number);

    // Without the machine's SOFTWARE key nothing can be written, and nothing escapes.
    key.Release();
    fs::remove_all(PrefixFolder() / "registry" / "HKEY_LOCAL_MACHINE" / "k.SOFTWARE");
    EXPECT_NO_THROW(ResetDeviceNumber());
}

}  // namespace
