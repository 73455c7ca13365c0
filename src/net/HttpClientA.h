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
    CHttpClientA() : m_client(HttpErrorReport::DebugOutput) {}

    [[nodiscard]] bool Open(std::string_view url,
                            std::optional<std::string_view> user = std::nullopt,
                            std::optional<std::string_view> password = std::nullopt,
                            std::string_view agent = kHttpUserAgentA);
    [[nodiscard]] bool Connect(std::string_view server, uint32_t port, std::string_view user,
                               std::string_view password, int32_t kind,
                               std::string_view agent = kHttpUserAgentA);
    [[nodiscard]] bool Request(int32_t kind, std::optional<std::string_view> path = std::nullopt,
                               std::optional<std::string_view> referrer = std::nullopt);

    int32_t QueryResult() { return m_client.QueryResult(); }
    int64_t QueryContentLength() { return m_client.QueryContentLength(); }
    [[nodiscard]] bool ReadChunk(char* buffer, size_t& length) {
        return m_client.ReadChunk(buffer, length);
    }
    [[nodiscard]] bool ReadAll(std::span<char> buffer, size_t& received) {
        return m_client.ReadAll(buffer, received);
    }
    [[nodiscard]] bool ReadAll(std::span<char> buffer) { return m_client.ReadAll(buffer); }
    void Close() { m_client.Close(); }
    void Cancel() { m_client.Cancel(); }

    void AddFormText(std::string_view name, std::string_view value);
    void AddFormFile(std::string_view name, std::string_view filePath);
    void ClearForm() { m_client.ClearForm(); }
    void AddCookie(std::string_view name, std::string_view value);
    void ClearCookies() { m_client.ClearCookies(); }
    void EnableCookies(bool enable) { m_client.EnableCookies(enable); }

    std::string CurrentPath() const;

    // The wide client underneath, for the update exchange's operations.
    CHttpClient& Client() { return m_client; }

private:
    CHttpClient m_client;
};
