/*
 * Runs HTTP GET and POST requests, and FTP logins, on top of libcurl, and feeds response bodies to
 * the caller in pieces. Connect (or Open, which splits a URL first) creates a multi handle as the
 * session and an easy handle as the connection. Each Request builds a fresh Transfer in m_request,
 * sends it, and drives the multi handle through Pump until the headers have arrived. ReadChunk
 * then pumps again until body bytes are pending. The OnHeader and OnBody call-backs fill the
 * Transfer, and OnBody pauses the transfer while too much unread body is held. Every operation
 * runs inside Attempt, which turns a thrown CHttpError into a false result, closes the request (or
 * everything when connecting) and reports the failure.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace {

// Separates the multipart parts. The body never checks that a value or file does not contain this
// text.
constexpr char kMultipartBoundary[] = "--MULTI-PARTS-FORM-DATA-BOUNDARY";
// Per-part extra room added to the multipart size estimate. It affects only the initial reserve,
// never what is sent.
constexpr size_t kMultipartTextShare = 8192;
constexpr size_t kMultipartFileShare = 6144;
// Body bytes held between the transfer and the reader before the transfer is paused, so that a
// large download never piles up in memory.
constexpr size_t kMaxPendingBody = 64 * 1024;
// Passed as CURLOPT_MAXREDIRS for GET requests. POST requests do not follow redirects at all.
constexpr long kMaxRedirects = 30;
// Upper bound on each curl_multi_poll wait in Pump. Cancel can also end a wait early through
// curl_multi_wakeup.
constexpr int kPollMilliseconds = 1000;

// The class holds its libcurl handles as untyped pointers, and these casts recover the types at
// each use.
CURLM* AsMulti(void* handle) {
    return static_cast<CURLM*>(handle);
}
CURL* AsEasy(void* handle) {
    return static_cast<CURL*>(handle);
}

// The function-local static makes curl_global_init run once per process, however many clients are
// constructed, and its initialisation is thread-safe under C++11.
void InitTransferLibrary() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    // A failed global set-up shows again as a failure to create the session.
    (void)initialised;
}

// An empty prefix always matches. A prefix longer than the text never matches.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Compares single bytes case-insensitively, which suits ASCII header names and tokens. Strings of
// different lengths are never equal.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The same six characters that isspace accepts in the C locale.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a leading decimal number as strtoll does (white space, sign, digits), saturating.
// `found` tells whether any digit was there.
int64_t ReadDecimal(std::string_view text, bool& found) {
    // Examples: " -12x" gives -12 with found set; "abc" gives 0 with found clear; "+" alone gives
    // 0 with found clear.
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    found = false;
    uint64_t value = 0;
    // A negative number may reach magnitude 2^63 (INT64_MIN), while a positive one stops at
    // 2^63-1.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        found = true;
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Once the next step would pass the limit, the value sticks at the limit. For example,
        // twenty 9s give INT64_MAX.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!found) return 0;
    // The unsigned negation followed by the cast turns a magnitude of 2^63 into INT64_MIN without
    // signed overflow.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Trims on both ends, using the same white-space set as ReadDecimal.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && IsCSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsCSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The path goes into the URL unchanged except for the bytes a URL cannot carry.
std::string EscapePathForUrl(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes, space, DEL and every non-ASCII byte are escaped, so a UTF-8 "é" (C3 A9)
        // becomes "%C3%A9" and a space becomes "%20". '%', '?' and '#' pass through, so an
        // existing escape or query string survives as written.
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Used only to label the server in Report's debug output. An unknown kind gets no prefix.
const char16_t* SchemePrefix(int32_t kind) {
    switch (kind) {
        case kHttpKindFtp:
            return u"ftp://";
        case kHttpKindHttp:
            return u"http://";
        case kHttpKindHttps:
            return u"https://";
        default:
            return u"";
    }
}

}  // namespace

// An error text raised inside an operation and turned into its false result.
class CHttpClient::CHttpError {
public:
    // Holds only a pointer to the text, so callers pass string literals that outlive the throw.
    explicit CHttpError(const char16_t* text) : text(text) {}
    const char16_t* text;
};

// The state of one request, from OpenRequest until CloseRequest resets m_request. The call-backs
// write into it while Pump drives libcurl.
struct CHttpClient::Transfer {
    // Freed by the destructor, so every header appended through AddHeader lives exactly as long as
    // the Transfer.
    curl_slist* headers = nullptr;
    std::string url;
    std::string body;  // a POST body must live as long as the transfer
    std::string cookies;
    bool post = false;
    bool followRedirects = false;
    bool credentials = false;
    // Set once the easy handle has joined the multi handle. CloseRequest removes it only then, and
    // ReadChunk refuses to read without it.
    bool added = false;

    // Set by OnHeader at the end of a final response block, or by OnBody on the first body bytes.
    // SendRequest waits for it.
    bool headersDone = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Set by OnBody when it returns CURL_WRITEFUNC_PAUSE. ResumeTransfer clears it once the caller
    // has drained enough.
    bool paused = false;

    // The latest response block; a redirect or an interim response starts a new one.
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> fields;
    bool blockHasLocation = false;

    // Received body bytes not yet handed out. Everything before pendingOffset is already consumed,
    // and OnBody erases that prefix lazily before appending.
    std::string pending;
    size_t pendingOffset = 0;
    // Total body bytes handed to the caller. ReadChunk compares it with Announced to find the
    // body's end, or an overrun.
    uint64_t delivered = 0;

    ~Transfer() { curl_slist_free_all(headers); }

    size_t Available() const { return pending.size() - pendingOffset; }

    // Searches from the last field backwards, so a repeated header yields its latest value.
    const std::string* Field(std::string_view name) const {
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
            if (EqualsNoCaseAscii(it->first, name)) return &it->second;
        }
        return nullptr;
    }

    // The length the response announced when it is a plain number, -1 otherwise.
    int64_t Announced() const {
        const std::string* value = Field("Content-Length");
        if (!value) return -1;
        const std::string_view text = TrimSpaces(*value);
        // Stricter than QueryContentLength: only digits, after trimming, are accepted. "12" gives
        // 12, while "+12", "1 2" or "" give -1.
        if (text.empty() ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return -1;
        }
        bool found = false;
        return ReadDecimal(text, found);
    }

    // Whether the server keeps the connection after the response, so that the body ends at its
    // announced length and not at the connection's end: HTTP/1.1 does unless it says "close".
    bool KeepAlive() const {
        if (const std::string* value = Field("Connection")) {
            const std::string_view token = TrimSpaces(*value);
            if (EqualsNoCaseAscii(token, "close")) return false;
            if (EqualsNoCaseAscii(token, "keep-alive")) return true;
        }
        // With no Connection field, "HTTP/1.1 200 OK" counts as kept alive, while "HTTP/1.0 200
        // OK" and an empty status line (a response without headers) do not.
        return statusLine.compare(0, 8, "HTTP/1.0") != 0 && statusLine.compare(0, 5, "HTTP/") == 0;
    }
};

HttpUrlParts SplitHttpUrl(std::u16string_view url) {
    HttpUrlParts parts;
    size_t hostStart = 0;
    const size_t colon = url.find(u':');
    // A scheme counts only when the first ':' is followed by '/'. For "example.com:81/x" the
    // scheme defaults to http and the host starts at 0.
    if (colon != std::u16string_view::npos && colon + 1 < url.size() && url[colon + 1] == u'/') {
        parts.scheme = url.substr(0, colon);
        // Skips the "://" and is clamped so that a URL ending right after "scheme:/" leaves an
        // empty host, not an out-of-range start.
        hostStart = std::min(url.size(), colon + 3);
    } else {
        parts.scheme = u"http";
    }

    // User info without a ':' before the '@' is skipped but gives no credentials.
    const size_t at = url.find(u'@', hostStart);
    if (at != std::u16string_view::npos) {
        const size_t credentialColon = url.find(u':', hostStart);
        if (credentialColon != std::u16string_view::npos && credentialColon < at) {
            parts.user = url.substr(hostStart, credentialColon - hostStart);
            parts.password = url.substr(credentialColon + 1, at - credentialColon - 1);
            parts.hasCredentials = true;
        }
        hostStart = at + 1;
    }

    // Without a slash the rest of the URL is the host part, and the path becomes "/".
    const size_t slash = url.find(u'/', hostStart);
    const std::u16string_view hostPart =
        url.substr(hostStart, slash == std::u16string_view::npos ? std::u16string_view::npos
                                                                 : slash - hostStart);
    const size_t portColon = hostPart.find(u':');
    if (portColon != std::u16string_view::npos) {
        parts.host = hostPart.substr(0, portColon);
        bool found = false;
        // A port with no digits reads as 0, which Connect replaces with the kind's default port.
        const int64_t port = ReadDecimal(Utf8FromText(hostPart.substr(portColon + 1)), found);
        parts.port = static_cast<uint32_t>(port);
    } else {
        parts.host = hostPart;
        if (EqualsNoCase(parts.scheme, u"https")) {
            parts.port = kHttpDefaultPortHttps;
        } else if (EqualsNoCase(parts.scheme, u"ftp")) {
            parts.port = kHttpDefaultPortFtp;
        } else {
            parts.port = kHttpDefaultPortHttp;
        }
    }
    parts.path = slash == std::u16string_view::npos ? std::u16string(u"/")
                                                    : std::u16string(url.substr(slash));
    return parts;
}

// "https" is tested before "http" because "http" is also a prefix of "https". Any other scheme
// gives -1, which Connect rejects as unsupported.
int32_t SchemeKind(std::u16string_view scheme) {
    if (StartsWithNoCase(scheme, u"https")) return kHttpKindHttps;
    if (StartsWithNoCase(scheme, u"http")) return kHttpKindHttp;
    if (StartsWithNoCase(scheme, u"ftp")) return kHttpKindFtp;
    return -1;
}

// Only the global library set-up happens here. The handles are created by Connect.
CHttpClient::CHttpClient(HttpErrorReport report) : m_report(report) {
    InitTransferLibrary();
}

CHttpClient::~CHttpClient() {
    Close();
}

// Credentials passed as arguments take precedence over those embedded in the URL. The URL's path
// becomes the default path for Request.
bool CHttpClient::Open(std::u16string_view url, std::optional<std::u16string_view> user,
                       std::optional<std::u16string_view> password, std::u16string_view agent) {
    const HttpUrlParts parts = SplitHttpUrl(url);
    m_currentPath = parts.path;
    const std::u16string userName =
        user ? std::u16string(*user) : (parts.hasCredentials ? parts.user : std::u16string());
    const std::u16string passwordText =
        password ? std::u16string(*password)
                 : (parts.hasCredentials ? parts.password : std::u16string());
    return Connect(parts.host, parts.port, userName, passwordText, SchemeKind(parts.scheme), agent);
}

bool CHttpClient::Connect(std::u16string_view server, uint32_t port, std::u16string_view user,
                          std::u16string_view password, int32_t kind, std::u16string_view agent) {
    // Any previous request, connection and session are released first, so one client can be
    // reconnected.
    Close();
    // Kept from the start so that a failure report names the server it was about.
    m_server = server;
    m_kind = kind;
    // A port of 0, for example from a URL port with no digits, becomes 21, 443 or 80 depending on
    // the kind.
    if (port == 0) {
        port = kind == kHttpKindFtp     ? kHttpDefaultPortFtp
               : kind == kHttpKindHttps ? kHttpDefaultPortHttps
                                        : kHttpDefaultPortHttp;
    }
    m_port = port;
    m_user = user;
    m_password = password;
    m_agent = agent;

    // closeAll is true, so any failure here also destroys whatever handles were already created,
    // leaving the client unconnected.
    return Attempt(
        [&] {
            // The session. The system's proxy settings are the *_proxy variables, which the
            // transfer library reads for every request. There is no asynchronous mode, so there
            // is no status call-back to install.
            {
                // Created under the lock that Cancel takes, so a concurrent Cancel sees either no
                // session or a complete one.
                std::lock_guard<std::mutex> guard(m_sessionLock);
                m_session = curl_multi_init();
            }
            if (!m_session) {
                m_lastError = CURLE_FAILED_INIT;
                throw CHttpError(u"InternetOpen() failed...");
            }
            // Checked after the session exists. A Cancel that came earlier still stops the
            // connect, and one that comes later wakes the session.
            if (m_cancelled) {
                m_lastError = CURLE_ABORTED_BY_CALLBACK;
                throw CHttpError(u"InternetOpen() failed...");
            }

            if (kind != kHttpKindFtp && kind != kHttpKindHttp && kind != kHttpKindHttps) {
                m_lastError = CURLE_UNSUPPORTED_PROTOCOL;
                throw CHttpError(u"InternetConnect() failed...");
            }
            m_connection = curl_easy_init();
            if (!m_connection) {
                m_lastError = CURLE_OUT_OF_MEMORY;
                throw CHttpError(u"InternetConnect() failed...");
            }
            // HTTP connects when a request is sent; FTP connects and logs in now.
            if (kind == kHttpKindFtp) ConnectFtp();

            // There is no dial-up to attempt on this platform: the network is there or not.
            m_form.clear();
            m_cookies.clear();
        },
        true);
}

// Uses a temporary Transfer only to drive the login through Pump. CloseRequest discards it at the
// end.
void CHttpClient::ConnectFtp() {
    CURL* easy = AsEasy(m_connection);
    m_request = std::make_unique<Transfer>();
    m_request->url = "ftp://" + Utf8FromText(m_server) + ":" + std::to_string(m_port) + "/";
    const std::string user = Utf8FromText(m_user);
    const std::string password = Utf8FromText(m_password);
    CURLcode rc = CURLE_OK;
    // Keeps the first failing option's code. Later options are still set, but the first error is
    // the one reported.
    auto check = [&rc](CURLcode c) {
        if (rc == CURLE_OK) rc = c;
    };
    check(curl_easy_setopt(easy, CURLOPT_URL, m_request->url.c_str()));
    check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp"));
    // CONNECT_ONLY makes libcurl stop after connecting and logging in, so the transfer counts as
    // done without fetching anything.
    check(curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L));
    check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L));  // passive transfers
    if (!user.empty()) {
        check(curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str()));
        check(curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str()));
    }
    if (rc != CURLE_OK || curl_multi_add_handle(AsMulti(m_session), easy) != CURLM_OK) {
        m_lastError = rc != CURLE_OK ? rc : CURLE_FAILED_INIT;
        throw CHttpError(u"InternetConnect() failed...");
    }
    m_request->added = true;
    // With no readiness test, Pump returns only once the transfer is done, or fails on cancel or a
    // multi error.
    if (!Pump(nullptr)) throw CHttpError(u"InternetConnect() failed...");
    if (m_request->result != CURLE_OK) {
        m_lastError = m_request->result;
        throw CHttpError(u"InternetConnect() failed...");
    }
    // Logged in: that is all an FTP connection does here, as it takes no HTTP request.
    CloseRequest();
}

// An unknown kind, or a failed send, closes the request and returns false. Only a sent request
// updates the default path.
bool CHttpClient::Request(int32_t kind, std::optional<std::u16string_view> path,
                          std::optional<std::u16string_view> referrer) {
    const std::u16string requestPath = path ? std::u16string(*path) : m_currentPath;
    const std::u16string referrerText = referrer ? std::u16string(*referrer) : std::u16string();
    bool sent = false;
    switch (kind) {
        case kHttpRequestGet:
            sent = RequestGet(requestPath, referrerText);
            break;
        case kHttpRequestPost:
            sent = RequestPost(requestPath, referrerText);
            break;
        case kHttpRequestPostMultipart:
            sent = RequestPostMultipart(requestPath, referrerText);
            break;
        default:
            break;
    }
    if (!sent) {
        CloseRequest();
        return false;
    }
    m_currentPath = requestPath;
    return true;
}

bool CHttpClient::RequestGet(std::u16string_view path, std::u16string_view referrer) {
    return Attempt(
        [&] {
            OpenRequest(false, path, referrer);
            SendRequest(u"HttpSendRequest() failed...");
        },
        false);
}

// The body is built before SendRequest and stays in the Transfer, because CURLOPT_POSTFIELDS keeps
// only a pointer to it.
bool CHttpClient::RequestPost(std::u16string_view path, std::u16string_view referrer) {
    return Attempt(
        [&] {
            OpenRequest(true, path, referrer);
            m_request->body = BuildUrlEncodedBody();
            AddHeader("Content-Type: application/x-www-form-urlencoded",
                      u"HttpAddRequestHeaders() failed...");
            SendRequest(u"request failed...");
        },
        false);
}

bool CHttpClient::RequestPostMultipart(std::u16string_view path, std::u16string_view referrer) {
    return Attempt(
        [&] {
            OpenRequest(true, path, referrer);
            // The boundary in this header must match the one BuildMultipartBody writes between the
            // parts.
            AddHeader(
                std::string("Content-Type: multipart/form-data; boundary=") + kMultipartBoundary,
                u"HttpAddRequestHeaders() failed...");
            m_request->body = BuildMultipartBody();
            // An explicit length header; SendRequest also passes the same size as
            // CURLOPT_POSTFIELDSIZE_LARGE.
            AddHeader("Content-Length: " + std::to_string(m_request->body.size()),
                      u"additional header failed...");
            SendRequest(u"request failed...");
        },
        false);
}

// Builds a new Transfer and sets every easy-handle option for one HTTP request. Any failure
// throws, and the caller's Attempt closes the request.
void CHttpClient::OpenRequest(bool post, std::u16string_view path, std::u16string_view referrer) {
    if (!m_connection) throw CHttpError(u"handle not opened...");
    // Removes the previous request's easy handle from the multi handle before the options are
    // changed.
    CloseRequest();
    if (m_kind == kHttpKindFtp) {
        m_lastError = CURLE_UNSUPPORTED_PROTOCOL;
        throw CHttpError(u"HttpOpenRequest() failed...");
    }
    if (m_cancelled) {
        m_lastError = CURLE_ABORTED_BY_CALLBACK;
        throw CHttpError(u"HttpOpenRequest() failed...");
    }

    m_request = std::make_unique<Transfer>();
    Transfer& t = *m_request;
    t.url = ServerUrl(path);
    t.post = post;
    // Only GET follows redirects. OnHeader uses the same flag to tell a followed 3xx block from a
    // final one.
    t.followRedirects = !post;

    CURL* easy = AsEasy(m_connection);
    // A reset forgets the previous request's options but keeps the cached connections.
    curl_easy_reset(easy);
    CURLcode rc = CURLE_OK;
    auto check = [&rc](CURLcode c) {
        if (rc == CURLE_OK) rc = c;
    };
    check(curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str()));
    check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    // HTTP/1.0 requests mean that the server closes the connection after each response, which lets
    // the body run to the connection's end.
    check(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)));
    check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L));
    // Answers without a status line are taken as the body, as the platform's library does.
    check(curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L));
    // The body runs to the end of the connection (an HTTP/1.0 request asks for no keep-alive);
    // reading compares it with the announced length itself, so that a longer body shows.
    check(curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L));
    check(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    check(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CHttpClient::OnHeader));
    check(curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
    check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CHttpClient::OnBody));
    check(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
    const std::string agent = Utf8FromText(m_agent);
    if (!agent.empty()) check(curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str()));
    const std::string referrerText = Utf8FromText(referrer);
    if (!referrerText.empty()) check(curl_easy_setopt(easy, CURLOPT_REFERER, referrerText.c_str()));
    if (!m_user.empty()) {
        // Credentials go out only when the server asks for them.
        t.credentials = true;
        const std::string user = Utf8FromText(m_user);
        const std::string password = Utf8FromText(m_password);
        check(curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str()));
        check(curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str()));
        check(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY)));
    }
    // OpenSSL's own variable for the trusted certificates; the library's built-in bundle
    // otherwise. Certificate and host checks stay on either way.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile) {
        check(curl_easy_setopt(easy, CURLOPT_CAINFO, caFile));
    }
    // Both values are needed: a transfer slower than minBytesPerSecond for rateWindowSeconds is
    // aborted, and the same window also bounds the connect.
    if (m_limits.minBytesPerSecond > 0 && m_limits.rateWindowSeconds > 0) {
        check(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                               static_cast<long>(m_limits.minBytesPerSecond)));
        check(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                               static_cast<long>(m_limits.rateWindowSeconds)));
        check(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                               static_cast<long>(m_limits.rateWindowSeconds)));
    }
    // An overall limit on the whole transfer, headers and body together.
    if (m_limits.deadlineMs > 0) {
        check(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.deadlineMs)));
    }
    if (post) {
        check(curl_easy_setopt(easy, CURLOPT_POST, 1L));
    } else {
        check(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
        check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
        check(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
    }
    if (rc != CURLE_OK) {
        m_lastError = rc;
        throw CHttpError(u"HttpOpenRequest() failed...");
    }

    AddHeader("Accept: */*", u"HttpAddRequestHeaders() failed...");

    // Cookies are sent as one "name=value; name=value" header, for example "a=1; b=2". The joined
    // text is kept in the Transfer for the request's lifetime.
    if (m_sendCookies && !m_cookies.empty()) {
        for (const HttpCookie& cookie : m_cookies) {
            if (!t.cookies.empty()) t.cookies += "; ";
            t.cookies += ToAnsi(cookie.name) + "=" + ToAnsi(cookie.value);
        }
        if (const CURLcode c = curl_easy_setopt(easy, CURLOPT_COOKIE, t.cookies.c_str())) {
            m_lastError = c;
            throw CHttpError(u"add cookie failed...");
        }
    }
}

// curl_slist_append returns null on failure and leaves the old list intact, so the Transfer still
// frees everything already appended.
void CHttpClient::AddHeader(const std::string& line, const char16_t* failureText) {
    curl_slist* list = curl_slist_append(m_request->headers, line.c_str());
    if (!list) {
        m_lastError = CURLE_OUT_OF_MEMORY;
        throw CHttpError(failureText);
    }
    m_request->headers = list;
}

// Adds the handle to the multi handle and pumps only until the headers are complete. The body
// stays for ReadChunk.
void CHttpClient::SendRequest(const char16_t* failureText) {
    Transfer& t = *m_request;
    CURL* easy = AsEasy(m_connection);
    if (t.post) {
        // Expect: would hold the body back for a 100 response that an HTTP/1.0 server never
        // sends; it is not one of the request's headers anyway.
        AddHeader("Expect:", failureText);
        CURLcode rc = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                       static_cast<curl_off_t>(t.body.size()));
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.data());
        if (rc != CURLE_OK) {
            m_lastError = rc;
            throw CHttpError(failureText);
        }
    }
    // Set last, after every AddHeader call, because appending can move the list's head.
    if (const CURLcode rc = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers)) {
        m_lastError = rc;
        throw CHttpError(failureText);
    }
    if (curl_multi_add_handle(AsMulti(m_session), easy) != CURLM_OK) {
        m_lastError = CURLE_FAILED_INIT;
        throw CHttpError(failureText);
    }
    t.added = true;
    if (!Pump(&CHttpClient::HeadersArrived)) throw CHttpError(failureText);
    // A transfer that ended after complete headers is not an error here. ReadChunk reports a
    // failing result when no body bytes remain.
    if (!t.headersDone && t.result != CURLE_OK) {
        m_lastError = t.result;
        throw CHttpError(failureText);
    }
}

bool CHttpClient::HeadersArrived() const {
    return m_request->headersDone;
}

bool CHttpClient::BodyAvailable() const {
    return m_request->Available() > 0;
}

// Drives libcurl until the transfer finishes or the given readiness test passes, with no test
// meaning "until done". It returns false only on cancel or a multi-handle error, and a transfer's
// own failure is left in result.
bool CHttpClient::Pump(bool (CHttpClient::*ready)() const) {
    Transfer& t = *m_request;
    CURLM* multi = AsMulti(m_session);
    // The test runs before any work, so a call whose condition already holds returns at once
    // without touching libcurl.
    while (!t.done && !(ready && (this->*ready)())) {
        if (m_cancelled) {
            m_lastError = CURLE_ABORTED_BY_CALLBACK;
            return false;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            m_lastError = CURLE_FAILED_INIT;
            return false;
        }
        int left = 0;
        // Only one easy handle is ever in the multi handle, so any DONE message belongs to this
        // Transfer.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                t.done = true;
                t.result = message->data.result;
            }
        }
        // Checked again after perform, so a finished or ready transfer does not wait up to a
        // second in poll.
        if (t.done || (ready && (this->*ready)())) break;
        // Cancel wakes the poll.
        curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    return true;
}

// Resumes only when the unread bytes have dropped below the limit. Otherwise OnBody would pause
// again immediately.
void CHttpClient::ResumeTransfer() {
    Transfer& t = *m_request;
    if (t.paused && t.Available() < kMaxPendingBody) {
        t.paused = false;
        // Hands the held bytes to OnBody at once; it may pause again.
        curl_easy_pause(AsEasy(m_connection), CURLPAUSE_CONT);
    }
}

// libcurl passes each header line, including the blank line that ends a block. Every block of a
// redirect chain or of interim responses arrives here, so each status line starts a fresh set of
// fields.
size_t CHttpClient::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<CHttpClient*>(self);
    Transfer& t = *client->m_request;
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.substr(0, 5) == "HTTP/") {
        t.statusLine = line;
        t.fields.clear();
        t.blockHasLocation = false;
    } else if (line.empty()) {
        // Example: for "HTTP/1.1 302 Found", ReadDecimal reads " 302 Found" from the first space,
        // skipping the space, and gives 302. A block with no status line gives code 0, which
        // counts as final.
        const size_t space = t.statusLine.find(' ');
        bool found = false;
        const int64_t code = space == std::string::npos
                                 ? 0
                                 : ReadDecimal(std::string_view(t.statusLine).substr(space), found);
        // 1xx responses such as 100 Continue precede the real answer, so they do not complete the
        // headers.
        const bool interim = code >= 100 && code < 200;
        // The library goes on to the new location, or answers the challenge with the credentials,
        // by itself; the final answer comes after that. Should it not, the body or the end of the
        // transfer still completes the headers.
        const bool followed =
            t.followRedirects && code >= 300 && code < 400 && code != 304 && t.blockHasLocation;
        // A 401 counts as answered by libcurl only when credentials were configured. Without them,
        // the 401 block is the final answer.
        const bool challenged = (code == 401 && t.Field("WWW-Authenticate") && t.credentials) ||
                                (code == 407 && t.Field("Proxy-Authenticate"));
        if (!interim && !followed && !challenged) t.headersDone = true;
    } else {
        // Lines without a colon, such as folded continuations, are dropped.
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(TrimSpaces(line.substr(0, colon)));
            std::string value(TrimSpaces(line.substr(colon + 1)));
            if (EqualsNoCaseAscii(name, "Location")) t.blockHasLocation = true;
            t.fields.emplace_back(std::move(name), std::move(value));
        }
    }
    return length;
}

// Appends body bytes for ReadChunk. When kMaxPendingBody or more is still unread, it returns
// CURL_WRITEFUNC_PAUSE, and libcurl keeps the bytes and delivers them again after ResumeTransfer.
size_t CHttpClient::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<CHttpClient*>(self);
    Transfer& t = *client->m_request;
    if (t.Available() >= kMaxPendingBody) {
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Compacts the buffer only when new bytes arrive, so ReadChunk can consume by moving an
    // offset.
    if (t.pendingOffset > 0) {
        t.pending.erase(0, t.pendingOffset);
        t.pendingOffset = 0;
    }
    t.pending.append(data, size * count);
    // Body bytes mean the headers are complete; an answer without a status line has none.
    t.headersDone = true;
    return size * count;
}

// Reads the status code from the latest response block. Without a status line or a number in it,
// the failure is reported and 404 is returned.
int32_t CHttpClient::QueryResult() {
    if (m_request && !m_request->statusLine.empty()) {
        const std::string& line = m_request->statusLine;
        const size_t space = line.find(' ');
        bool found = false;
        const int64_t code = space == std::string::npos
                                 ? 0
                                 : ReadDecimal(std::string_view(line).substr(space), found);
        // Clamped because ReadDecimal saturates at 64 bits; for example "HTTP/1.1 99999999999"
        // gives INT32_MAX.
        if (found) return static_cast<int32_t>(std::clamp<int64_t>(code, INT32_MIN, INT32_MAX));
    }
    m_lastError = CURLE_OK;
    Report(u"QueryResult() failed...");
    return 404;
}

// Looser than Announced: ReadDecimal accepts leading space, a sign and trailing text. A missing or
// non-numeric field is reported and gives 0.
int64_t CHttpClient::QueryContentLength() {
    if (m_request) {
        if (const std::string* value = m_request->Field("Content-Length")) {
            bool found = false;
            const int64_t length = ReadDecimal(*value, found);
            if (found) return length;
        }
    }
    m_lastError = CURLE_OK;
    Report(u"QueryContentLength() failed...");
    return 0;
}

// On entry, length is the room in buffer; on return, it is the number of bytes copied. A true
// result with length 0 means the body has ended.
bool CHttpClient::ReadChunk(char* buffer, size_t& length) {
    const size_t room = length;
    length = 0;
    // Reading without a sent request is a failure that reports no library error (CURLE_OK).
    if (!m_request || !m_request->added) {
        m_lastError = CURLE_OK;
        CloseRequest();
        Report(u"connection failed...");
        return false;
    }
    return Attempt(
        [&] {
            Transfer& t = *m_request;
            // -1 when the response gave no plain numeric Content-Length. In that case only the
            // transfer's end ends the body.
            const int64_t announced = t.Announced();
            // A kept-alive connection ends its body at the announced length, not at its close.
            if (announced >= 0 && t.delivered == static_cast<uint64_t>(announced) &&
                t.KeepAlive() && t.Available() == 0) {
                return;
            }
            if (t.Available() == 0) {
                ResumeTransfer();
                if (!Pump(&CHttpClient::BodyAvailable)) {
                    throw CHttpError(u"InternetReadFile() failed...");
                }
            }
            if (t.Available() == 0) {
                if (t.result != CURLE_OK) {
                    m_lastError = t.result;
                    throw CHttpError(u"InternetReadFile() failed...");
                }
                // A body that ends before its announced length ends there, as the system's
                // library reads it: a service that miscounts still gets its answer through. A
                // caller that needs every announced byte counts them itself.
                return;
            }
            // Example: with an announced length of 100, 90 bytes delivered and 30 pending, a
            // 64-byte room takes 10. On the next call, left is 0 with 20 still pending, and the
            // read fails as too long.
            size_t take = std::min(room, t.Available());
            if (announced >= 0) {
                const uint64_t left = static_cast<uint64_t>(announced) - t.delivered;
                if (left == 0) {
                    // More bytes than the response announced.
                    m_lastError = CURLE_FILESIZE_EXCEEDED;
                    throw CHttpError(u"InternetReadFile() failed...");
                }
                take = static_cast<size_t>(std::min<uint64_t>(take, left));
            }
            std::memcpy(buffer, t.pending.data() + t.pendingOffset, take);
            t.pendingOffset += take;
            t.delivered += take;
            length = take;
            ResumeTransfer();
        },
        false);
}

// Reads until the body ends, kHttpReadChunk at a time, into the buffer. received counts the bytes
// read, and a body longer than the buffer fails.
bool CHttpClient::ReadAll(std::span<char> buffer, size_t& received) {
    received = 0;
    for (;;) {
        // room reaches 0 only once the buffer is full.
        const size_t room = std::min(kHttpReadChunk, buffer.size() - received);
        if (room == 0) {
            // The buffer is full: anything more is cut off and fails the read.
            char probe = 0;
            size_t length = 1;
            if (!ReadChunk(&probe, length)) return false;
            if (length == 0) return true;
            m_lastError = CURLE_FILESIZE_EXCEEDED;
            CloseRequest();
            Report(u"InternetReadFile() failed...");
            return false;
        }
        size_t length = room;
        if (!ReadChunk(buffer.data() + received, length)) return false;
        if (length == 0) return true;
        received += length;
    }
}

bool CHttpClient::ReadAll(std::span<char> buffer) {
    size_t received = 0;
    return ReadAll(buffer, received);
}

// Order matters: the easy handle leaves the multi handle before it is cleaned up, and the multi
// handle goes last.
void CHttpClient::Close() {
    CloseRequest();
    CloseConnection();
    CloseSession();
}

// Removes the easy handle from the multi handle, when it was added, before the Transfer that its
// options point into is freed.
void CHttpClient::CloseRequest() {
    if (!m_request) return;
    if (m_request->added && m_session && m_connection) {
        curl_multi_remove_handle(AsMulti(m_session), AsEasy(m_connection));
    }
    m_request.reset();
}

void CHttpClient::CloseConnection() {
    if (!m_connection) return;
    curl_easy_cleanup(AsEasy(m_connection));
    m_connection = nullptr;
}

// Under the session lock, so a concurrent Cancel never wakes a handle while it is being cleaned
// up.
void CHttpClient::CloseSession() {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    if (!m_session) return;
    curl_multi_cleanup(AsMulti(m_session));
    m_session = nullptr;
}

// The flag is set before the wake-up, so the Pump loop that wakes sees it on its next iteration.
void CHttpClient::Cancel() {
    m_cancelled = true;
    std::lock_guard<std::mutex> guard(m_sessionLock);
    if (m_session) curl_multi_wakeup(AsMulti(m_session));
}

void CHttpClient::AddFormText(std::u16string_view name, std::u16string_view value) {
    m_form.push_back({std::u16string(name), std::u16string(value), kHttpFormText});
}

void CHttpClient::AddFormFile(std::u16string_view name, std::u16string_view filePath) {
    m_form.push_back({std::u16string(name), std::u16string(filePath), kHttpFormFile});
}

void CHttpClient::ClearForm() {
    m_form.clear();
}

void CHttpClient::AddCookie(std::u16string_view name, std::u16string_view value) {
    m_cookies.push_back({std::u16string(name), std::u16string(value)});
}

void CHttpClient::ClearCookies() {
    m_cookies.clear();
}

// Example: fields a=1 and b=2 give "a=1&b=2". An empty form gives an empty body.
std::string CHttpClient::BuildUrlEncodedBody() const {
    std::string body;
    for (const HttpFormParam& param : m_form) {
        // Written as given: the caller encodes what needs encoding.
        body += ToAnsi(param.name) + "=" + ToAnsi(param.value) + "&";
    }
    if (!body.empty()) body.pop_back();
    return body;
}

// Writes each field as a part opened by "--" and the boundary. A text value follows a blank line,
// and a file part names the path as filename and embeds the file's bytes. A closing boundary
// ending in "--" finishes the body.
std::string CHttpClient::BuildMultipartBody() const {
    // The body grows as needed, so a long text value is sent whole; the estimate only saves
    // reallocations.
    size_t estimate = 1;
    for (const HttpFormParam& param : m_form) {
        if (param.kind == kHttpFormFile) {
            CFileHandle file;
            uint64_t size = 0;
            if (file.Open(param.value, FileAccess::Read, FileDisposition::OpenExisting) == 0 &&
                file.GetLength(size) == 0) {
                // Each file's size counts toward the reserve up to 64 MiB. A larger file still
                // goes in whole, since the string grows as needed.
                estimate += static_cast<size_t>(std::min<uint64_t>(size, 64 * 1024 * 1024));
            }
            estimate += kMultipartFileShare;
        } else {
            estimate += kMultipartTextShare;
        }
    }
    std::string body;
    body.reserve(estimate);
    for (const HttpFormParam& param : m_form) {
        body += "--";
        body += kMultipartBoundary;
        body += "\r\nContent-Disposition: form-data; name=\"" + ToAnsi(param.name) + "\"";
        if (param.kind != kHttpFormFile) {
            body += "\r\n\r\n" + ToAnsi(param.value) + "\r\n";
            continue;
        }
        body += "; filename=\"" + ToAnsi(param.value) + "\"\r\n\r\n";
        CFileHandle file;
        if (file.Open(param.value, FileAccess::Read, FileDisposition::OpenExisting) != 0) {
            continue;  // an unreadable file contributes its header lines only
        }
        char piece[kHttpReadChunk];
        uint64_t offset = 0;
        for (;;) {
            size_t done = 0;
            // Reads until a read fails or returns no bytes, so a failed read leaves the part
            // shortened rather than failing the request.
            if (file.ReadAt(offset, piece, sizeof piece, done) != 0 || done == 0) break;
            body.append(piece, done);
            offset += done;
        }
        body += "\r\n";
    }
    // The closing delimiter is written even for an empty form, giving just "--" + boundary +
    // "--\r\n".
    body += "--";
    body += kMultipartBoundary;
    body += "--\r\n";
    return body;
}

// Builds the absolute URL for an HTTP request. OpenRequest rejects FTP connections before this
// runs, so only http and https appear here.
std::string CHttpClient::ServerUrl(std::u16string_view path) const {
    const bool secure = m_kind == kHttpKindHttps;
    std::string url = secure ? "https://" : "http://";
    url += Utf8FromText(m_server);
    if (m_port != (secure ? kHttpDefaultPortHttps : kHttpDefaultPortHttp)) {
        url += ":" + std::to_string(m_port);
    }
    url += EscapePathForUrl(Utf8FromText(path));
    return url;
}

// Runs one operation step. Any exception makes it release either the whole client (closeAll) or
// just the request, report, and return false.
bool CHttpClient::Attempt(const std::function<void()>& step, bool closeAll) {
    try {
        step();
        return true;
    } catch (const CHttpError& error) {
        if (closeAll)
            Close();
        else
            CloseRequest();
        Report(error.text);
    } catch (...) {
        // Anything else (such as memory running out) ends the operation the same way.
        if (closeAll)
            Close();
        else
            CloseRequest();
        Report(u"Unknown exception", false);
    }
    return false;
}

// Writes to the debugger output only. A report with the library error shows "[ scheme server:port
// path ] text", then the CURLcode in hex and decimal with libcurl's description.
void CHttpClient::Report(std::u16string_view text, bool withLastError) {
    if (m_report == HttpErrorReport::Drop) return;  // the manager has no use for the text
    const std::u16string server(m_server);
    const std::u16string path(m_currentPath);
    const std::u16string message(text);
    if (!withLastError) {
        OutputDebugText(message + u"\n");
        return;
    }
    // The server, port and path are those of the latest Connect and Request, which may belong to
    // an earlier request if the failure happened before the path was stored.
    OutputDebugText(FormatText(u"[ %s%s:%d%s ] %s\n", SchemePrefix(m_kind), server.c_str(),
                               static_cast<int>(m_port), path.c_str(), message.c_str()));
    const std::u16string libraryText =
        TextFromUtf8(curl_easy_strerror(static_cast<CURLcode>(m_lastError)));
    OutputDebugText(FormatText(u"[0x%08x(%d)] %s\n", static_cast<unsigned>(m_lastError),
                               m_lastError, libraryText.c_str()));
}
