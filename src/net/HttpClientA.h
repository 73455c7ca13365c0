#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/HttpClient.h"

inline constexpr char kHttpUserAgentA[] = "Mozilla/4.0 (compatible; )";

// The updater's client: the same client on narrow (UTF-8) strings, writing its error texts to
// the debugger output.
class CHttpClientA {
public:
    CHttpClientA() : client_(HttpErrorReport::DebugOutput) {}

    bool Open(std::string_view url, std::optional<std::string_view> user = std::nullopt,
              std::optional<std::string_view> password = std::nullopt,
              std::string_view agent = kHttpUserAgentA);
    bool Connect(std::string_view server, uint32_t port, std::string_view user,
                 std::string_view password, int32_t kind, std::string_view agent = kHttpUserAgentA);
    bool Request(int32_t kind, std::optional<std::string_view> path = std::nullopt,
                 std::optional<std::string_view> referrer = std::nullopt);

    int32_t QueryResult() { return client_.QueryResult(); }
    int64_t QueryContentLength() { return client_.QueryContentLength(); }
    bool ReadChunk(char* buffer, size_t& length) { return client_.ReadChunk(buffer, length); }
    bool ReadAll(std::span<char> buffer, size_t& received) {
        return client_.ReadAll(buffer, received);
    }
    bool ReadAll(std::span<char> buffer) { return client_.ReadAll(buffer); }
    void Close() { client_.Close(); }
    void Cancel() { client_.Cancel(); }

    void AddFormText(std::string_view name, std::string_view value);
    void AddFormFile(std::string_view name, std::string_view filePath);
    void ClearForm() { client_.ClearForm(); }
    void AddCookie(std::string_view name, std::string_view value);
    void ClearCookies() { client_.ClearCookies(); }
    void EnableCookies(bool enable) { client_.EnableCookies(enable); }

    std::string CurrentPath() const;

    // The wide client underneath, for the update exchange's operations.
    CHttpClient& Client() { return client_; }

private:
    CHttpClient client_;
};
