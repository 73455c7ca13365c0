#include "net/HttpClientA.h"

#include "platform/Text.h"

namespace {

std::optional<std::u16string> Wide(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return TextFromUtf8(*text);
}

std::optional<std::u16string_view> View(const std::optional<std::u16string>& text) {
    if (!text) return std::nullopt;
    return std::u16string_view(*text);
}

}  // namespace

bool CHttpClientA::Open(std::string_view url, std::optional<std::string_view> user,
                        std::optional<std::string_view> password, std::string_view agent) {
    const auto wideUser = Wide(user);
    const auto widePassword = Wide(password);
    return m_client.Open(TextFromUtf8(url), View(wideUser), View(widePassword),
                         TextFromUtf8(agent));
}

bool CHttpClientA::Connect(std::string_view server, uint32_t port, std::string_view user,
                           std::string_view password, int32_t kind, std::string_view agent) {
    return m_client.Connect(TextFromUtf8(server), port, TextFromUtf8(user), TextFromUtf8(password),
                            kind, TextFromUtf8(agent));
}

bool CHttpClientA::Request(int32_t kind, std::optional<std::string_view> path,
                           std::optional<std::string_view> referrer) {
    const auto widePath = Wide(path);
    const auto wideReferrer = Wide(referrer);
    return m_client.Request(kind, View(widePath), View(wideReferrer));
}

void CHttpClientA::AddFormText(std::string_view name, std::string_view value) {
    m_client.AddFormText(TextFromUtf8(name), TextFromUtf8(value));
}

void CHttpClientA::AddFormFile(std::string_view name, std::string_view filePath) {
    m_client.AddFormFile(TextFromUtf8(name), TextFromUtf8(filePath));
}

void CHttpClientA::AddCookie(std::string_view name, std::string_view value) {
    m_client.AddCookie(TextFromUtf8(name), TextFromUtf8(value));
}

std::string CHttpClientA::CurrentPath() const {
    return Utf8FromText(m_client.CurrentPath());
}
