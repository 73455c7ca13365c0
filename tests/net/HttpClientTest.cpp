/*
 * Runs CHttpClient and its narrow-text variant CHttpClientA against local raw servers that record
 * every request as bytes and answer with canned replies. Each test can then compare the exact
 * request text and check how the client reads the status, the length and the body. URL splitting
 * and Open are also checked without any server. The tests call Open, then Request, then
 * QueryResult or ReadAll, and they close the client before they read the server's recorded
 * requests. Proxy variables are cleared before each fixture test; one test sets http_proxy itself.
 */
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocalServers.h"
#include "net/HttpClientA.h"
#include "platform/DebugOutput.h"
#include "platform/Text.h"
#include "platform/WindowsPath.h"

namespace {

// The exact User-Agent line every request must carry; it is compared as part of the whole request
// text.
constexpr char kAgent[] = "User-Agent: Mozilla/4.0 (compatible; )\r\n";

// Converts the UTF-8 URLs built from the servers into the UTF-16 text the wide client takes.
std::u16string U(const std::string& text) {
    return TextFromUtf8(text);
}

std::string HostHeader(const CRawHttpServer& server) {
    return "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
}

class HttpClientTest : public ::testing::Test {
protected:
    // Cleared before each test so that a proxy set in the environment cannot send requests away
    // from the local servers.
    void SetUp() override { ClearProxyVariables(); }
};

// Catches the debugger output for the life of the object.
class CDebugOutputCatcher {
public:
    // The sink may be called from a thread other than the test's, so each append and each copy in
    // Texts is done under m_lock.
    CDebugOutputCatcher() {
        SetDebugOutputSink([this](std::u16string_view text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_texts.push_back(Utf8FromText(text));
        });
    }
    ~CDebugOutputCatcher() { SetDebugOutputSink({}); }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

TEST(HttpUrlSplitting, SplitsSchemeCredentialsHostPortAndPath) {
    struct Case {
        const char16_t* url;
        const char16_t* scheme;
        int32_t kind;
        const char16_t* user;
        const char16_t* password;
        bool hasCredentials;
        const char16_t* host;
        uint32_t port;
        const char16_t* path;
    };
    // The default port follows the scheme: http 80, https 443, ftp 21. Text with no scheme counts
    // as http, an unknown scheme gets kind -1 with port 80, and a URL with no path gets "/".
    const Case cases[] = {
        {u"http://h/a/b.asp", u"http", kHttpKindHttp, u"", u"", false, u"h", 80, u"/a/b.asp"},
        {u"https://h:81", u"https", kHttpKindHttps, u"", u"", false, u"h", 81, u"/"},
        {u"h/a/b.asp", u"http", kHttpKindHttp, u"", u"", false, u"h", 80, u"/a/b.asp"},
        {u"ftp://u:p@h/x", u"ftp", kHttpKindFtp, u"u", u"p", true, u"h", 21, u"/x"},
        {u"https://h/", u"https", kHttpKindHttps, u"", u"", false, u"h", 443, u"/"},
        // An "@" without a ":" before it moves the host but gives no credentials.
        {u"http://u@h:8080/q?a=1", u"http", kHttpKindHttp, u"", u"", false, u"h", 8080, u"/q?a=1"},
        {u"gopher://h/x", u"gopher", -1, u"", u"", false, u"h", 80, u"/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8FromText(c.url));
        const HttpUrlParts parts = SplitHttpUrl(c.url);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(SchemeKind(parts.scheme), c.kind);
        EXPECT_EQ(parts.user, c.user);
        EXPECT_EQ(parts.password, c.password);
        EXPECT_EQ(parts.hasCredentials, c.hasCredentials);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
    }
}

TEST_F(HttpClientTest, OpenKeepsKindPortPathAndCredentialsAndRefusesUnknownSchemes) {
    CHttpClient client;
    ASSERT_TRUE(client.Open(u"https://h:81"));
    EXPECT_EQ(client.Kind(), kHttpKindHttps);
    EXPECT_EQ(client.Port(), 81u);
    EXPECT_EQ(client.Server(), u"h");
    EXPECT_EQ(client.CurrentPath(), u"/");

    // A given user wins; the password that is not given comes from the URL.
    ASSERT_TRUE(client.Open(u"http://u:p@h/a/b.asp", u"x"));
    EXPECT_EQ(client.Kind(), kHttpKindHttp);
    EXPECT_EQ(client.Port(), 80u);
    EXPECT_EQ(client.User(), u"x");
    EXPECT_EQ(client.Password(), u"p");
    EXPECT_EQ(client.CurrentPath(), u"/a/b.asp");

    // An unknown scheme is refused. Request then fails, because no connection is left open.
    EXPECT_FALSE(client.Open(u"gopher://h/x"));
    // Without a connection there is no request.
    EXPECT_FALSE(client.Request(kHttpRequestGet));
}

TEST_F(HttpClientTest, GetSendsExactlyRequestLineHostAgentAndAccept) {
    CRawHttpServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
    CHttpClient client;
    ASSERT_TRUE(client.Open(U(server.Url("/a/b.asp"))));
    ASSERT_TRUE(client.Request(kHttpRequestGet));
    EXPECT_EQ(client.QueryResult(), 200);
    EXPECT_EQ(client.QueryContentLength(), 2);
    // Zero-filled with one byte more than the 2-byte body, so a terminator stays after ReadAll for
    // EXPECT_STREQ.
    char body[3] = {};
    ASSERT_TRUE(client.ReadAll(body));
    EXPECT_STREQ(body, "ok");
    client.Close();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request is HTTP/1.0 with exactly these headers in this order and nothing else.
    EXPECT_EQ(requests[0],
              "GET /a/b.asp HTTP/1.0\r\n" + HostHeader(server) + kAgent + "Accept: */*\r\n\r\n");
}

TEST_F(HttpClientTest, UrlEncodedPostJoinsParametersWithoutTrailingAmpersand) {
    CRawHttpServer server({{"HTTP/1.0 200 OK\r\n\r\n"}});
    CHttpClient client;
    ASSERT_TRUE(client.Open(U(server.Url("/form.asp"))));
    client.AddFormText(u"a", u"1");
    client.AddFormText(u"b", u"2");
    ASSERT_TRUE(client.Request(kHttpRequestPost));
    client.Close();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Content-Length 7 is the length of "a=1&b=2": the pairs are joined by "&" with none at the
    // end.
    EXPECT_EQ(requests[0], "POST /form.asp HTTP/1.0\r\n" + HostHeader(server) + kAgent +
                               "Accept: */*\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 7\r\n\r\n"
                               "a=1&b=2");
}

TEST_F(HttpClientTest, MultipartPostWithOneTextParameter) {
    CRawHttpServer server({{"HTTP/1.0 200 OK\r\n\r\n"}});
    CHttpClient client;
    ASSERT_TRUE(client.Open(U(server.Url("/up.asp"))));
    client.AddFormText(u"a", u"b");
    ASSERT_TRUE(client.Request(kHttpRequestPostMultipart));
    client.Close();

    // Each part line is "--" followed by the boundary named in the header, which is why four
    // dashes appear. The closing line adds "--" after it, and Content-Length is the size of this
    // whole body.
    const std::string body =
        "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"a\"\r\n"
        "\r\n"
        "b\r\n"
        "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "POST /up.asp HTTP/1.0\r\n" + HostHeader(server) + kAgent +
                  "Accept: */*\r\n"
                  "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(HttpClientTest, MultipartFilesAndLongTextsGoWhole) {
    const std::string folder = MakeTestFolder("multipart");
    // The file holds a NUL and a CR LF, so the test can check that file bytes are sent raw and in
    // full.
    const std::string fileBytes("x\0y\r\nz", 6);
    WriteHostFile(folder + "/f.bin", fileBytes);
    const std::u16string filePath = HostToWindows(folder + "/f.bin");
    const std::u16string missingPath = HostToWindows(folder) + u"\\missing.bin";
    ASSERT_FALSE(filePath.empty());
    const std::string longText(20000, 'v');  // more than a text parameter's share

    CRawHttpServer server({{"HTTP/1.0 200 OK\r\n\r\n"}});
    CHttpClient client;
    ASSERT_TRUE(client.Open(U(server.Url("/up.asp"))));
    client.AddFormFile(u"f", filePath);
    client.AddFormFile(u"m", missingPath);
    client.AddFormText(u"t", U(longText));
    ASSERT_TRUE(client.Request(kHttpRequestPostMultipart));
    client.Close();

    const std::string boundary = "----MULTI-PARTS-FORM-DATA-BOUNDARY";
    // A file part carries the filename after the name. The long text and the binary file must
    // arrive unchanged, each followed by CR LF.
    const std::string body =
        boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" +
        Utf8FromText(filePath) + "\"\r\n\r\n" + fileBytes + "\r\n" +
        // The missing file gives its header lines only.
        boundary + "\r\nContent-Disposition: form-data; name=\"m\"; filename=\"" +
        Utf8FromText(missingPath) + "\"\r\n\r\n" + boundary +
        "\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n" + longText + "\r\n" + boundary +
        "--\r\n";
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The first blank line ends the headers; everything after it must equal the expected body
    // exactly.
    const size_t end = requests[0].find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(requests[0].find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(requests[0].substr(end + 4), body);
}

TEST_F(HttpClientTest, StatusAndLengthAsTheResponseGivesThem) {
    struct Case {
        const char* reply;
        int32_t status;
        int64_t length;
        const char* body;
    };
    // A reply with no status line gives 404 and the whole reply as the body. A missing
    // Content-Length reads as 0, and a negative value such as -5 is returned as given.
    const Case cases[] = {
        {"hello", 404, 0, "hello"},  // no status line
        {"HTTP/1.0 200 OK\r\n\r\nbody", 200, 0, "body"},
        {"HTTP/1.0 500 Oops\r\nContent-Length: -5\r\n\r\n", 500, -5, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot", 404, 3, "not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        CRawHttpServer server({{c.reply}});
        CHttpClient client;
        ASSERT_TRUE(client.Open(U(server.Url("/"))));
        ASSERT_TRUE(client.Request(kHttpRequestGet));
        EXPECT_EQ(client.QueryResult(), c.status);
        EXPECT_EQ(client.QueryContentLength(), c.length);
        std::vector<char> body(64, 0);
        size_t received = 0;
        ASSERT_TRUE(client.ReadAll(body, received));
        EXPECT_EQ(std::string(body.data(), received), c.body);
    }
}

TEST_F(HttpClientTest, ReadAllStaysInsideItsBufferAndTakesAShortBodyAsItCame) {
    struct Case {
        const char* name;
        RawReply reply;
        size_t room;
        bool ok;
        std::string received;
    };
    const std::string head = "HTTP/1.0 200 OK\r\n";
    // Each case pairs a reply with the room given to ReadAll. A body longer than announced fails
    // after keeping the announced 4 bytes. A body shorter than announced succeeds with what
    // arrived. With no length, the body either fits or fails with the room filled: 4 of 10 bytes.
    // An announced length larger than the room fails with the first 4 bytes.
    const Case cases[] = {
        {"whole", {head + "Content-Length: 4\r\n\r\n1310"}, 5, true, "1310"},
        {"longer than announced", {head + "Content-Length: 4\r\n\r\n13101310"}, 5, false, "1310"},
        {"shorter than announced", {head + "Content-Length: 8\r\n\r\n1310"}, 9, true, "1310"},
        {"no length, fits", {head + "\r\n131"}, 4, true, "131"},
        {"no length, runs past", {head + "\r\n1310131013"}, 4, false, "1310"},
        {"announced more than the buffer",
         {head + "Content-Length: 10\r\n\r\n1310131013"},
         4,
         false,
         "1310"},
        // A server that keeps the connection open ends the body at the announced length.
        {"kept alive",
         {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\n1310", true},
         5,
         true,
         "1310"},
        {"HTTP/1.1 keeps by default",
         {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n1310", true},
         5,
         true,
         "1310"},
        {"HTTP/1.1 closing, longer",
         {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\n13101310"},
         5,
         false,
         "1310"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRawHttpServer server(std::vector<RawReply>{c.reply});
        CHttpClient client;
        ASSERT_TRUE(client.Open(U(server.Url("/"))));
        ASSERT_TRUE(client.Request(kHttpRequestGet));
        // Guard bytes after the buffer the caller sized.
        std::vector<char> memory(c.room + 8, '#');
        size_t received = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.ReadAll(std::span<char>(memory.data(), c.room), received), c.ok);
        // Never waits for a connection the server holds open.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(std::string(memory.data(), received), c.received);
        EXPECT_EQ(std::string(memory.data() + c.room, 8), "########");
        // A failed read closes the request.
        size_t length = 1;
        char probe;
        if (!c.ok) {
            // One byte is asked for. A false answer shows the read ended the request.
            EXPECT_FALSE(client.ReadChunk(&probe, length));
        }
    }
}

TEST_F(HttpClientTest, LargeBodyArrivesWholeInPieces) {
    std::string payload(300 * 1024, '\0');
    // Each byte depends on both its position and its KiB, so a lost or repeated piece shows up.
    // For i = 1025 the value is 7175 + 1 = 7176, which is stored as 8.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 1024);
    CRawHttpServer server({{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(payload.size()) +
                            "\r\n\r\n" + payload}});
    CHttpClient client;
    ASSERT_TRUE(client.Open(U(server.Url("/big"))));
    ASSERT_TRUE(client.Request(kHttpRequestGet));
    // One byte more than the announced length, so the whole body fits.
    std::vector<char> body(static_cast<size_t>(client.QueryContentLength()) + 1, 0);
    size_t received = 0;
    ASSERT_TRUE(client.ReadAll(body, received));
    EXPECT_EQ(std::string(body.data(), received), payload);
}

TEST_F(HttpClientTest, GetFollowsRedirectsAndPostDoesNot) {
    CRawHttpServer target({{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nthere"}});
    const std::string redirect =
        "HTTP/1.0 302 Found\r\nLocation: " + target.Url("/b") + "\r\nContent-Length: 4\r\n\r\nmove";
    // The origin answers two requests, both redirects. The target answers only one.
    CRawHttpServer origin({{redirect}, {redirect}});

    CHttpClient client;
    ASSERT_TRUE(client.Open(U(origin.Url("/a"))));
    // The GET follows the Location header to the target and ends with its 200 and body "there".
    ASSERT_TRUE(client.Request(kHttpRequestGet));
    EXPECT_EQ(client.QueryResult(), 200);
    char body[6] = {};
    ASSERT_TRUE(client.ReadAll(body));
    EXPECT_STREQ(body, "there");

    // The POST reaches the origin's second reply and stops at the 302.
    ASSERT_TRUE(client.Request(kHttpRequestPost));
    EXPECT_EQ(client.QueryResult(), 302);
    client.Close();

    const auto requests = target.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Only the GET reached the target, and it asked for the path from the Location header.
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /b HTTP/1.0");
}

TEST_F(HttpClientTest, CredentialsGoOutOnlyWhenTheServerAsksForThem) {
    CRawHttpServer server({{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"k\"\r\n"
                            "Content-Length: 0\r\n\r\n"},
                           {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    CHttpClient client;
    ASSERT_TRUE(client.Open(U("http://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/s")));
    ASSERT_TRUE(client.Request(kHttpRequestGet));
    EXPECT_EQ(client.QueryResult(), 200);
    client.Close();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request carries no credentials. Only after the 401 challenge is the request
    // repeated with an Authorization header built from the URL's user and password.
    EXPECT_EQ(requests[0].find("Authorization:"), std::string::npos);
    EXPECT_NE(requests[1].find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos);

    // Refused again: the refusal is the answer.
    const std::string refusal =
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"k\"\r\n"
        "Content-Length: 2\r\n\r\nno";
    // Two refusals: the first request and the retry with credentials. No third request is made.
    CRawHttpServer refusing({{refusal}, {refusal}});
    ASSERT_TRUE(client.Open(U(refusing.Url("/s")), u"u", u"wrong"));
    ASSERT_TRUE(client.Request(kHttpRequestGet));
    EXPECT_EQ(client.QueryResult(), 401);
    char body[3] = {};
    // The body of the last refusal is read like any other body.
    EXPECT_TRUE(client.ReadAll(body));
    EXPECT_STREQ(body, "no");
    client.Close();
    EXPECT_EQ(refusing.Requests().size(), 2u);
}

TEST_F(HttpClientTest, ConfiguredProxyCarriesTheRequest) {
    CRawHttpServer proxy({{"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n1310"}});
    // The proxy's own URL with an empty path is used as http_proxy, so every request goes to this
    // local server.
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    CHttpClient client;
    const bool sent = client.Open(u"http://update.invalid/kestrova/update/index.asp") &&
                      client.Request(kHttpRequestGet);
    // Unset before the assertions, because a failing ASSERT would return early and leave the
    // variable set for later tests.
    unsetenv("http_proxy");
    ASSERT_TRUE(sent);
    EXPECT_EQ(client.QueryResult(), 200);
    client.Close();

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Through a proxy the request line carries the absolute URL, and the .invalid host is never
    // contacted directly.
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
              "GET http://update.invalid/kestrova/update/index.asp HTTP/1.0");
}

TEST_F(HttpClientTest, CookiesAreSentOnlyWhenSwitchedOn) {
    CRawHttpServer server({{"HTTP/1.0 200 OK\r\n\r\n"}, {"HTTP/1.0 200 OK\r\n\r\n"}});
    CHttpClient client;
    ASSERT_TRUE(client.Open(U(server.Url("/c"))));
    client.AddCookie(u"a", u"1");
    client.AddCookie(u"b", u"2");
    // The cookies are stored, but this first request goes out without them.
    ASSERT_TRUE(client.Request(kHttpRequestGet));
    client.EnableCookies(true);
    ASSERT_TRUE(client.Request(kHttpRequestGet));
    client.Close();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    // Once cookies are switched on they are joined as "a=1; b=2" in a single header.
    EXPECT_NE(requests[1].find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
}

TEST_F(HttpClientTest, FtpConnectsWithTheUrlsCredentialsAndTakesNoHttpRequest) {
    CFtpStub ftp;
    CHttpClient client;
    // FTP connects inside Open and logs in with the URL's user and password. Request is refused,
    // because FTP takes no HTTP request.
    ASSERT_TRUE(client.Open(U("ftp://u:p@127.0.0.1:" + std::to_string(ftp.Port()) + "/x")));
    EXPECT_EQ(client.Kind(), kHttpKindFtp);
    EXPECT_FALSE(client.Request(kHttpRequestGet));
    client.Close();
    const auto commands = ftp.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "USER u");
    EXPECT_EQ(commands[1], "PASS p");

    // Nobody listening: the connection fails at once.
    EXPECT_FALSE(client.Open(U("ftp://127.0.0.1:" + std::to_string(ClosedPort()) + "/")));
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsAWaitingRequestOrRead) {
    struct Case {
        const char* name;
        RawReply reply;
        bool requestSucceeds;
    };
    // In the first case the server sends nothing and holds the connection, so Request itself is
    // cancelled. In the second, 2 of 100 announced bytes arrive, so Request succeeds and ReadAll
    // is the call that is cancelled.
    const Case cases[] = {
        {"waiting for headers", {"", true}, false},
        {"waiting for the body", {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n12", true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRawHttpServer server({c.reply});
        CHttpClient client;
        ASSERT_TRUE(client.Open(U(server.Url("/slow"))));
        std::thread canceller([&client] {
            // Cancel runs 300 ms into the wait; the whole exchange must end within 3 s.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            client.Cancel();
        });
        const auto start = std::chrono::steady_clock::now();
        bool ok = client.Request(kHttpRequestGet);
        EXPECT_EQ(ok, c.requestSucceeds);
        if (ok) {
            std::vector<char> body(101, 0);
            ok = client.ReadAll(body);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        canceller.join();
        EXPECT_FALSE(ok);
        EXPECT_LT(elapsed, std::chrono::seconds(3));
        // A cancelled client stays cancelled.
        EXPECT_FALSE(client.Open(U(server.Url("/slow"))));
        server.Release();
    }
}

TEST_F(HttpClientTest, UpdaterWritesErrorTextsWithTheLibrarysCodeManagerDropsThem) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.asp";
    {
        CDebugOutputCatcher catcher;
        CHttpClient client;
        ASSERT_TRUE(client.Open(U(url)));
        EXPECT_FALSE(client.Request(kHttpRequestGet));
        // A failed send on the wide client leaves QueryResult at 404 and writes no debug text.
        EXPECT_EQ(client.QueryResult(), 404);
        EXPECT_TRUE(catcher.Texts().empty());
    }
    CDebugOutputCatcher catcher;
    CHttpClientA client;
    ASSERT_TRUE(client.Open(url));
    EXPECT_FALSE(client.Request(kHttpRequestGet));
    EXPECT_EQ(client.QueryResult(), 404);
    EXPECT_EQ(client.QueryContentLength(), 0);
    const std::string where = "[ " + url + " ] ";
    // The narrow client writes two texts for each failed call: the URL with the call's name, then
    // the code in hex and decimal with its message. QueryResult and QueryContentLength also
    // report, with code 0, after the failed send.
    EXPECT_EQ(catcher.Texts(), (std::vector<std::string>{
                                   where + "HttpSendRequest() failed...\n",
                                   "[0x00000007(7)] Couldn't connect to server\n",
                                   where + "QueryResult() failed...\n",
                                   "[0x00000000(0)] No error\n",
                                   where + "QueryContentLength() failed...\n",
                                   "[0x00000000(0)] No error\n",
                               }));
}

TEST_F(HttpClientTest, NarrowClientCarriesUtf8Texts) {
    CRawHttpServer server({{"HTTP/1.0 200 OK\r\n\r\n"}});
    CHttpClientA client;
    ASSERT_TRUE(client.Open(server.Url("/a")));
    client.AddFormText("名", "值");
    ASSERT_TRUE(client.Request(kHttpRequestPost, "/更新.asp"));
    EXPECT_EQ(client.CurrentPath(), "/更新.asp");
    client.Close();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The non-ASCII path goes out as its UTF-8 bytes, percent-encoded, while CurrentPath keeps the
    // path as it was given.
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
              "POST /%E6%9B%B4%E6%96%B0.asp HTTP/1.0");
    // Form text is sent as raw UTF-8, not percent-encoded.
    EXPECT_EQ(requests[0].substr(requests[0].find("\r\n\r\n") + 4), "名=值");
}

}  // namespace
