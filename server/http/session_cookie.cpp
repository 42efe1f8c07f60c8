#include "session_cookie.h"

#include "text.h"

namespace pitchwell::http {
namespace {

// Not readable by scripts, never sent by another site's page.
constexpr std::string_view kAttributes = "; HttpOnly; SameSite=Strict; Path=/; Max-Age=";
constexpr std::string_view kThirtyDays = "2592000";

}  // namespace

std::optional<std::string> session_token_from(std::string_view cookie_header) {
    while (!cookie_header.empty()) {
        const auto end = cookie_header.find(';');
        const std::string_view pair = trim(cookie_header.substr(0, end));
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == kSessionCookie) {
            std::string_view value = trim(pair.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (!value.empty()) return std::string(value);
        }
        if (end == std::string_view::npos) break;
        cookie_header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string session_cookie(std::string_view token) {
    std::string cookie(kSessionCookie);
    cookie.append("=").append(token).append(kAttributes).append(kThirtyDays);
    return cookie;
}

std::string cleared_session_cookie() {
    std::string cookie(kSessionCookie);
    cookie.append("=").append(kAttributes).append("0");
    return cookie;
}

}  // namespace pitchwell::http
