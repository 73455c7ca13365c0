/*
 * Tests the update exchange end to end: reading the announced version, building the service
 * address, downloading and verifying the installer, and the limits that end slow or silent
 * exchanges. Most tests start the script-based service on a fresh root folder and point the update
 * URL variable at it. They then check both the returned result and the host program folder, which
 * must stay empty after every failed or refused download. A raw socket server stands in where a
 * request must be taken and never answered.
 */
#include "net/UpdateExchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LocalServers.h"
#include "TestKeys.h"
#include "net/HttpClientA.h"
#include "platform/DebugOutput.h"
#include "platform/Text.h"
#include "platform/WindowsPath.h"

namespace {

// m_appFolder holds GetAppFolder as UTF-8, while m_hostAppFolder is the same program folder as a
// host path, read from the environment.
class UpdateExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxyVariables();
        m_root = MakeTestFolder("service");
        m_appFolder = Utf8FromText(GetAppFolder());
        // Without this variable there is no host path to check, so every test fixture stops here.
        ASSERT_TRUE(std::getenv("KESTROVA_APP_FOLDER"));
        m_hostAppFolder = std::getenv("KESTROVA_APP_FOLDER");
        // Each test starts with an empty program folder, also when the tests share a process.
        for (const std::string& name : ListFolder(m_hostAppFolder)) {
            std::filesystem::remove_all(m_hostAppFolder + "/" + name);
        }
    }
    // The URL is unset after each test, so no later test reaches a service that has already
    // stopped.
    void TearDown() override { unsetenv("KESTROVA_UPDATE_URL"); }

    void PointAt(const CUpdateService& service) {
        // A failed assertion here returns only from this helper, not from the calling test.
        ASSERT_TRUE(service.Running());
        setenv("KESTROVA_UPDATE_URL", service.BaseUrl().c_str(), 1);
    }

    std::string m_root;
    std::string m_appFolder;
    std::string m_hostAppFolder;
};

// The expected values follow C-library integer parsing. Leading whitespace and one sign are
// accepted, and parsing stops at the first non-digit, so "0x10" gives 0. Values out of range clamp
// to the int32 limits, and an embedded NUL ends the number.
TEST(UpdateDecision, ReadsTheLeadingNumberAsTheCLibraryDoes) {
    struct Case {
        std::string answer;
        int32_t number;
    };
    const Case cases[] = {
        {"1300", 1300},
        {"1301", 1301},
        {"1310\r\n", 1310},
        {"abc", 0},
        {"", 0},
        {" \t\r\n+1400x", 1400},
        {"-7", -7},
        {"- 5", 0},
        {"0x10", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {std::string("13\0"
                     "99",
                     5),
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(ReadVersionNumber(c.answer), c.number);
    }
    EXPECT_FALSE(IsNewerVersion(1300));
    EXPECT_TRUE(IsNewerVersion(1301));
}

TEST(UpdateServiceAddress, BuildSettingWithEnvironmentOverride) {
    unsetenv("KESTROVA_UPDATE_URL");
    const std::u16string built = UpdateServiceUrl(kVersionQuestionPath);
    // 26 is the length of the expected suffix. With the variable set, its trailing slash and the
    // path's leading slash give a single slash.
    EXPECT_EQ(built.substr(built.size() - 26), u"/kestrova/update/index.asp");
    EXPECT_NE(built.find(u"://"), std::u16string::npos);
    setenv("KESTROVA_UPDATE_URL", "http://127.0.0.1:9/", 1);
    EXPECT_EQ(UpdateServiceUrl(kInstallerPath), u"http://127.0.0.1:9/kestrova/update/update.asp");
    unsetenv("KESTROVA_UPDATE_URL");
}

// Each case writes the answer file and starts a fresh service with its switches. It then checks
// the raw question and the yes/no decision, which uses its own client. A refused status or a body
// longer than announced gives no answer and resets the number from -1 to 0. A body shorter than
// announced still counts as answered.
TEST_F(UpdateExchangeTest, VersionQuestionAndDecision) {
    struct Case {
        std::string answer;
        std::vector<std::string> switches;
        bool answered;
        int32_t number;
        bool newer;
    };
    const Case cases[] = {
        {"1300", {}, true, 1300, false},
        {"1301", {}, true, 1301, true},
        {"1310\r\n", {}, true, 1310, true},
        {"letters", {}, true, 0, false},
        {"", {}, true, 0, false},
        {"1310", {"--status", "404"}, false, 0, false},
        {"1310", {"--status", "500"}, false, 0, false},
        {"1310", {"--length-delta", "2"}, true, 1310, true},       // shorter than announced
        {"1310", {"--length-delta", "-2"}, false, 0, false},       // longer than announced
        {"1310", {"--length-delta", "-100000"}, false, 0, false},  // negative length
    };
    for (const Case& c : cases) {
        // switches[1] is the switch's value, such as 404, so the trace tells cases with the same
        // answer apart.
        SCOPED_TRACE(c.answer + " " + (c.switches.empty() ? "" : c.switches[1]));
        WriteHostFile(m_root + "/index.asp", c.answer);
        CUpdateService service(m_root, c.switches);
        PointAt(service);
        CHttpClient client;
        int32_t number = -1;
        EXPECT_EQ(AskNewestVersion(client, number), c.answered);
        EXPECT_EQ(number, c.number);
        CHttpClient managerClient;
        EXPECT_EQ(NewerVersionAnnounced(managerClient), c.newer);
    }
}

TEST_F(UpdateExchangeTest, VersionAnswerBeyondTheCapIsRefused) {
    // Four digits plus kMaxVersionAnswer spaces put the answer four bytes over the cap.
    WriteHostFile(m_root + "/index.asp", "1310" + std::string(kMaxVersionAnswer, ' '));
    CUpdateService service(m_root);
    PointAt(service);
    CHttpClient client;
    int32_t number = -1;
    EXPECT_FALSE(AskNewestVersion(client, number));
    EXPECT_EQ(number, 0);
}

TEST_F(UpdateExchangeTest, UnreachableServiceIsNoAnswer) {
    // Nothing listens on this port, so the connection is refused. An unknown scheme afterwards
    // also gives no answer, and the download made under it reports NotConnected.
    setenv("KESTROVA_UPDATE_URL", ("http://127.0.0.1:" + std::to_string(ClosedPort())).c_str(), 1);
    CHttpClient client;
    int32_t number = -1;
    EXPECT_FALSE(AskNewestVersion(client, number));
    setenv("KESTROVA_UPDATE_URL", "gopher://127.0.0.1/", 1);
    EXPECT_FALSE(AskNewestVersion(client, number));
    EXPECT_EQ(DownloadInstaller(client, GetAppFolder(), TestPublicKeyPem()),
              InstallerDownload::NotConnected);
}

TEST_F(UpdateExchangeTest, DownloadWritesExactlyTheInstallersBytes) {
    // 200 KiB plus 17 bytes of a repeating, non-text pattern, so a dropped or shifted byte would
    // change the written file.
    std::string installer(200 * 1024 + 17, '\0');
    for (size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 31 + 5);
    const std::string download = SignedInstaller(installer);
    WriteHostFile(m_root + "/update.asp", download);
    // An earlier installer is replaced.
    WriteHostFile(m_hostAppFolder + "/Setup.exe", "old");
    CUpdateService service(m_root);
    PointAt(service);

    std::vector<std::string> steps;
    int64_t lastProgress = 0;
    InstallerDownloadEvents events;
    events.connected = [&] { steps.push_back("connected"); };
    events.downloading = [&](int64_t announced) {
        steps.push_back("downloading " + std::to_string(announced));
    };
    events.progress = [&](int64_t received, int64_t) { lastProgress = received; };
    CHttpClientA client;
    EXPECT_EQ(DownloadInstaller(client.Client(), GetAppFolder(), TestPublicKeyPem(), events),
              InstallerDownload::Done);
    // The download event announces the size of the whole signed download, not of the bare
    // installer.
    EXPECT_EQ(steps, (std::vector<std::string>{"connected",
                                               "downloading " + std::to_string(download.size())}));
    EXPECT_EQ(lastProgress, static_cast<int64_t>(download.size()));
    // The file holds the signed download whole, for root's installer step to check again.
    EXPECT_EQ(ReadHostFile(m_hostAppFolder + "/Setup.exe"), download);
    // Only Setup.exe remains: the old file was overwritten and nothing else was left in the
    // folder.
    EXPECT_EQ(ListFolder(m_hostAppFolder), std::vector<std::string>{"Setup.exe"});
}

TEST_F(UpdateExchangeTest, FailedDownloadsLeaveNoInstaller) {
    struct Case {
        const char* name;
        bool withFile;
        std::vector<std::string> switches;
        InstallerDownload result;
    };
    const Case cases[] = {
        {"refused with 404", false, {}, InstallerDownload::Refused},
        {"status 500", true, {"--status", "500"}, InstallerDownload::Refused},
        {"shorter than announced", true, {"--length-delta", "10"}, InstallerDownload::ReadFailed},
        {"longer than announced", true, {"--length-delta", "-10"}, InstallerDownload::ReadFailed},
        {"no length", true, {"--no-length"}, InstallerDownload::ReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so the 404 case cannot find a file written by an earlier case.
        std::filesystem::remove(m_root + "/update.asp");
        if (c.withFile) {
            WriteHostFile(m_root + "/update.asp", SignedInstaller(std::string(5000, 'i')));
        }
        CUpdateService service(m_root, c.switches);
        PointAt(service);
        CHttpClient client;
        EXPECT_EQ(DownloadInstaller(client, GetAppFolder(), TestPublicKeyPem()), c.result);
        EXPECT_EQ(ListFolder(m_hostAppFolder), std::vector<std::string>{});
    }
}

TEST_F(UpdateExchangeTest, DownloadsThatDoNotVerifyLeaveNoInstaller) {
    const std::string installer = "#!/bin/sh\necho installed\n";
    std::string tampered = SignedInstaller(installer);
    // Changes an installer byte after signing, so the signature check fails even though the
    // trailer is intact.
    tampered[3] = 'X';
    struct Case {
        const char* name;
        std::string download;
        std::string key;
        InstallerDownload result;
    };
    const Case cases[] = {
        {"unsigned", installer, TestPublicKeyPem(), InstallerDownload::NotVerified},
        {"wrongly signed", SignedInstaller(installer, TestKey::Other), TestPublicKeyPem(),
         InstallerDownload::NotVerified},
        {"tampered", tampered, TestPublicKeyPem(), InstallerDownload::NotVerified},
        // Releases signed before the version was: the signature alone cannot tell their age.
        {"earlier trailer", SignedInstallerWithoutVersion(installer), TestPublicKeyPem(),
         InstallerDownload::NotVerified},
        // Replays of genuine releases that are not newer than this program.
        {"this version again",
         SignedInstaller(installer, TestKey::Trusted, static_cast<uint32_t>(kProgramVersionNumber)),
         TestPublicKeyPem(), InstallerDownload::NotNewer},
        {"older release", SignedInstaller(installer, TestKey::Trusted, 1200), TestPublicKeyPem(),
         InstallerDownload::NotNewer},
        {"version zero", SignedInstaller(installer, TestKey::Trusted, 0), TestPublicKeyPem(),
         InstallerDownload::NotNewer},
        {"no key built in", SignedInstaller(installer), "", InstallerDownload::NoKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(m_root + "/update.asp", c.download);
        // A newer version is announced, as it is before every download.
        WriteHostFile(m_root + "/index.asp", "1310");
        CUpdateService service(m_root);
        PointAt(service);
        CHttpClient client;
        bool connected = false;
        InstallerDownloadEvents events;
        events.connected = [&] { connected = true; };
        // Even a correctly signed installer that is not newer leaves nothing in the program
        // folder.
        EXPECT_EQ(DownloadInstaller(client, GetAppFolder(), c.key, events), c.result);
        EXPECT_EQ(ListFolder(m_hostAppFolder), std::vector<std::string>{});
        // Without a key nothing is fetched at all.
        EXPECT_EQ(connected, c.result != InstallerDownload::NoKey);
    }
}

// A service that sends too little, or nothing, ends the exchange by itself; the figures are the
// test's, the programs use the ones in UpdateExchange.h.
TEST_F(UpdateExchangeTest, SlowDripDownloadEndsAndLeavesNoInstaller) {
    // 1 KiB every 250 ms: about 4 KiB/s.
    WriteHostFile(m_root + "/update.asp", SignedInstaller(std::string(24 * 1024, 'i')));
    // At 1 KiB every 250 ms, the 24 KiB body takes about 6 s to arrive in full.
    CUpdateService service(m_root, {"--slow-ms", "250"});
    PointAt(service);
    struct Case {
        const char* name;
        HttpTransferLimits limits;
        InstallerDownload result;
    };
    // The first case demands more than the drip delivers, so the download fails. The second
    // demands less, so the download completes.
    const Case cases[] = {
        {"below the rate", {16 * 1024, 2, 0}, InstallerDownload::ReadFailed},
        {"above the rate", {512, 2, 0}, InstallerDownload::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpClient client;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DownloadInstaller(client, GetAppFolder(), TestPublicKeyPem(), {}, c.limits),
                  c.result);
        // Failing on the rate must end the download well before a full delivery could time out the
        // test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(ListFolder(m_hostAppFolder).size(),
                  c.result == InstallerDownload::Done ? 1u : 0u);
    }
}

TEST_F(UpdateExchangeTest, VersionQuestionEndsOnItsDeadlineOrTheUsersCancel) {
    struct Case {
        const char* name;
        HttpTransferLimits limits;
        bool cancel;
    };
    const Case cases[] = {
        {"rate window", {1024, 1, 0}, false},
        {"deadline", {0, 0, 1000}, false},
        {"cancelled while waiting", kVersionQuestionLimits, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the question and says nothing.
        CRawHttpServer silent({RawReply{"", true}});
        // Url("") gives the bare base address, so the client appends its own path.
        setenv("KESTROVA_UPDATE_URL", silent.Url("").c_str(), 1);
        CHttpClient client;
        std::thread canceller;
        if (c.cancel) {
            // The cancel comes from another thread 300 ms in, while the client is still waiting
            // for a reply.
            canceller = std::thread([&client] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                client.Cancel();
            });
        }
        const auto start = std::chrono::steady_clock::now();
        int32_t number = -1;
        EXPECT_FALSE(AskNewestVersion(client, number, c.limits));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Joined inside the loop, so the thread finishes before the client it uses is destroyed.
        if (canceller.joinable()) canceller.join();
    }

    // An answer that keeps coming, fast enough for any rate, still ends on the deadline.
    WriteHostFile(m_root + "/index.asp", "1310" + std::string(40 * 1024, ' '));
    // The answer keeps arriving, so neither end of data nor a low rate can end the question. Only
    // the third limit figure can end it within the 6 s bound.
    CUpdateService dripping(m_root, {"--slow-ms", "200"});
    PointAt(dripping);
    CHttpClient client;
    const auto start = std::chrono::steady_clock::now();
    int32_t number = -1;
    EXPECT_FALSE(AskNewestVersion(client, number, {512, 5, 1500}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST_F(UpdateExchangeTest, AnInstallationTheDebianPackageMadeFetchesNothing) {
    // A service that would deliver a good installer: the marker alone keeps it unasked.
    WriteHostFile(m_root + "/update.asp", SignedInstaller("#!/bin/sh\necho installed\n"));
    CUpdateService service(m_root);
    PointAt(service);
    // This marker file alone makes the download stop before any connection is made.
    WriteHostFile(m_hostAppFolder + "/debian-package", "apt keeps this installation\n");
    bool connected = false;
    InstallerDownloadEvents events;
    events.connected = [&] { connected = true; };
    CHttpClient client;
    EXPECT_EQ(DownloadInstaller(client, GetAppFolder(), TestPublicKeyPem(), events),
              InstallerDownload::PackageKept);
    EXPECT_FALSE(connected);
    EXPECT_EQ(ListFolder(m_hostAppFolder), std::vector<std::string>{"debian-package"});
}

TEST_F(UpdateExchangeTest, SlowDownloadCanBeCancelledFromAnotherThread) {
    // The body is unsigned, so the ReadFailed expected below shows the cancel struck during the
    // transfer rather than at verification. receiving confirms that bytes had already arrived.
    WriteHostFile(m_root + "/update.asp", std::string(100 * 1024, 'i'));
    CUpdateService service(m_root, {"--slow-ms", "50"});
    PointAt(service);
    CHttpClient client;
    bool receiving = false;
    InstallerDownloadEvents events;
    events.progress = [&](int64_t, int64_t) { receiving = true; };
    std::thread canceller([&client] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        client.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DownloadInstaller(client, GetAppFolder(), TestPublicKeyPem(), events),
              InstallerDownload::ReadFailed);
    canceller.join();
    EXPECT_TRUE(receiving);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(ListFolder(m_hostAppFolder), std::vector<std::string>{});
}

TEST_F(UpdateExchangeTest, HttpsChecksTheServersCertificate) {
    const std::string folder = MakeTestFolder("tls");
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        folder + "/key.pem' -out '" + folder + "/cert.pem' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    WriteHostFile(m_root + "/index.asp", "1301");
    CUpdateService service(m_root,
                           {"--tls-cert", folder + "/cert.pem", "--tls-key", folder + "/key.pem"});
    ASSERT_TRUE(service.Running());
    setenv("KESTROVA_UPDATE_URL", ("https://127.0.0.1:" + std::to_string(service.Port())).c_str(),
           1);

    // Unknown issuer: refused, and the updater's client says why.
    std::vector<std::string> texts;
    // Debug output is captured only while the updater's client asks. The second text starts with a
    // fixed 17-character code prefix.
    SetDebugOutputSink([&texts](std::u16string_view text) { texts.push_back(Utf8FromText(text)); });
    CHttpClientA updaterClient;
    int32_t number = -1;
    EXPECT_FALSE(AskNewestVersion(updaterClient.Client(), number));
    SetDebugOutputSink({});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].substr(0, 17), "[0x0000003c(60)] ");

    // Trusted through OpenSSL's own variable: answered.
    setenv("SSL_CERT_FILE", (folder + "/cert.pem").c_str(), 1);
    CHttpClient client;
    EXPECT_TRUE(AskNewestVersion(client, number));
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(number, 1301);
}

}  // namespace
