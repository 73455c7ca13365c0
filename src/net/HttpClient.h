#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A small client for one request at a time: open a URL, send a GET or a POST (URL-encoded or
// multipart), then read the status, the announced length and the body. Built on libcurl, but
// what the server sees is fixed: an HTTP/1.0 request line, Host, User-Agent, Accept and the
// headers of the request kind, nothing else. Requests are synchronous (both programs run them on
// a worker thread); there is no status call-back mode.

inline constexpr char16_t kHttpUserAgent[] = u"Mozilla/4.0 (compatible; )";

// Scheme kinds.
inline constexpr int32_t kHttpKindFtp = 0;
inline constexpr int32_t kHttpKindHttp = 1;
inline constexpr int32_t kHttpKindHttps = 2;

// Request kinds.
inline constexpr int32_t kHttpRequestGet = 0;
inline constexpr int32_t kHttpRequestPost = 1;
inline constexpr int32_t kHttpRequestPostMultipart = 2;

// Form parameter kinds.
inline constexpr int32_t kHttpFormText = 0;
inline constexpr int32_t kHttpFormFile = 1;  // the value is a file path

inline constexpr uint32_t kHttpDefaultPortFtp = 21;
inline constexpr uint32_t kHttpDefaultPortHttp = 80;
inline constexpr uint32_t kHttpDefaultPortHttps = 443;
inline constexpr size_t kHttpReadChunk = 1024;

// Bounds on a request, from its start to the end of its body. Zero leaves a bound out.
struct HttpTransferLimits {
    int64_t minBytesPerSecond = 0;  // the request ends when it receives less than this...
    int32_t rateWindowSeconds = 0;  // ...for this long (also the longest wait to connect)
    int64_t deadlineMs = 0;         // the request ends this long after it started, whatever else
};

// The pieces of a URL as the client splits it.
struct HttpUrlParts {
    std::u16string scheme;
    std::u16string user;
    std::u16string password;
    bool hasCredentials = false;
    std::u16string host;
    uint32_t port = 0;
    std::u16string path;
};

// Splits scheme://user:password@host:port/path. A URL without "://" after its first ":" is
// taken as http from its beginning. Never fails; an unknown scheme shows in SchemeKind.
HttpUrlParts SplitHttpUrl(std::u16string_view url);
// kHttpKindHttps, kHttpKindHttp or kHttpKindFtp from the scheme's leading letters, -1 otherwise.
int32_t SchemeKind(std::u16string_view scheme);

// What happens to an error text: the manager drops it, the updater writes it to the debugger
// output with the transfer library's code and message.
enum class HttpErrorReport { Drop, DebugOutput };

struct HttpFormParam {
    std::u16string name;
    std::u16string value;
    int32_t kind = kHttpFormText;
};

struct HttpCookie {
    std::u16string name;
    std::u16string value;
};

class CHttpClient {
public:
    explicit CHttpClient(HttpErrorReport report = HttpErrorReport::Drop);
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;
    virtual ~CHttpClient();

    // Splits the URL, keeps its path as the current path and connects. A user or password that
    // is not given comes from the URL when the URL carries them. An unknown scheme fails.
    [[nodiscard]] bool Open(std::u16string_view url,
                            std::optional<std::u16string_view> user = std::nullopt,
                            std::optional<std::u16string_view> password = std::nullopt,
                            std::u16string_view agent = kHttpUserAgent);

    // Port 0 means the kind's default. HTTP and HTTPS touch the network only when a request is
    // sent; FTP connects and logs in here. Empties the form parameter and cookie lists.
    [[nodiscard]] virtual bool Connect(std::u16string_view server, uint32_t port,
                                       std::u16string_view user, std::u16string_view password,
                                       int32_t kind, std::u16string_view agent = kHttpUserAgent);

    // kHttpRequestGet, kHttpRequestPost or kHttpRequestPostMultipart. No path means the current
    // path. Returns once the final response's headers have arrived; the body is read after.
    [[nodiscard]] bool Request(int32_t kind, std::optional<std::u16string_view> path = std::nullopt,
                               std::optional<std::u16string_view> referrer = std::nullopt);

    // The status code; 404 when the response has none that can be read.
    int32_t QueryResult();
    // The announced Content-Length read as a C-library decimal conversion reads it (so it may be
    // negative); 0 when there is none.
    int64_t QueryContentLength();

    // Reads up to `length` bytes; `length` comes back as the number that arrived, 0 at the end of
    // the body. A body that runs past its announced length fails the read; one that ends before
    // it ends where it stops.
    [[nodiscard]] bool ReadChunk(char* buffer, size_t& length);
    // Reads the whole body into the buffer in 1024-byte chunks. A body that does not fit is cut
    // at the buffer's end and the read fails; `received` counts the bytes written.
    [[nodiscard]] bool ReadAll(std::span<char> buffer, size_t& received);
    [[nodiscard]] bool ReadAll(std::span<char> buffer);

    // Closes the request, the connection and the session, each if open.
    void Close();

    // For the requests that follow; a request that breaks a bound fails as a network failure.
    void SetTransferLimits(const HttpTransferLimits& limits) { m_limits = limits; }

    // May be called from any thread: the operation in progress fails at once, and so does every
    // later one. A cancelled client stays cancelled.
    void Cancel();
    bool Cancelled() const { return m_cancelled.load(); }

    void AddFormText(std::u16string_view name, std::u16string_view value);
    void AddFormFile(std::u16string_view name, std::u16string_view filePath);
    void ClearForm();
    void AddCookie(std::u16string_view name, std::u16string_view value);
    void ClearCookies();
    void EnableCookies(bool enable) { m_sendCookies = enable; }

    const std::u16string& Server() const { return m_server; }
    uint32_t Port() const { return m_port; }
    int32_t Kind() const { return m_kind; }
    const std::u16string& User() const { return m_user; }
    const std::u16string& Password() const { return m_password; }
    const std::u16string& CurrentPath() const { return m_currentPath; }
    const std::vector<HttpFormParam>& FormParams() const { return m_form; }
    const std::vector<HttpCookie>& Cookies() const { return m_cookies; }

protected:
    [[nodiscard]] virtual bool RequestGet(std::u16string_view path, std::u16string_view referrer);
    [[nodiscard]] virtual bool RequestPost(std::u16string_view path, std::u16string_view referrer);
    [[nodiscard]] virtual bool RequestPostMultipart(std::u16string_view path,
                                                    std::u16string_view referrer);

private:
    struct Transfer;
    class CHttpError;

    // Runs one step; an error text it raises closes the request (or everything, for Connect),
    // is reported and becomes false.
    [[nodiscard]] bool Attempt(const std::function<void()>& step, bool closeAll);
    void ConnectFtp();
    void OpenRequest(bool post, std::u16string_view path, std::u16string_view referrer);
    void AddHeader(const std::string& line, const char16_t* failureText);
    void SendRequest(const char16_t* failureText);
    // Runs the transfer until `ready` holds or the transfer ends; false when cancelled.
    bool Pump(bool (CHttpClient::*ready)() const);
    bool HeadersArrived() const;
    bool BodyAvailable() const;
    void ResumeTransfer();
    void CloseRequest();
    void CloseConnection();
    void CloseSession();
    void Report(std::u16string_view text, bool withLastError = true);
    std::string BuildUrlEncodedBody() const;
    std::string BuildMultipartBody() const;
    std::string ServerUrl(std::u16string_view path) const;

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);

    const HttpErrorReport m_report;

    // The session is the multi handle that runs transfers, the connection the easy handle that
    // holds server and credentials, the request one transfer with its response.
    void* m_session = nullptr;
    void* m_connection = nullptr;
    std::unique_ptr<Transfer> m_request;

    std::u16string m_server;
    uint32_t m_port = 0;
    int32_t m_kind = kHttpKindHttp;
    std::u16string m_user;
    std::u16string m_password;
    std::u16string m_agent;
    std::u16string m_currentPath;

    std::vector<HttpFormParam> m_form;
    std::vector<HttpCookie> m_cookies;
    bool m_sendCookies = false;
    HttpTransferLimits m_limits;

    int m_lastError = 0;  // the transfer library's code of the last failure
    std::atomic<bool> m_cancelled{false};
    std::mutex m_sessionLock;  // only between Cancel and the session's creation and end
};
