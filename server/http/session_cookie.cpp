/*
 * Reads the session cookie out of a request's Cookie headers and writes the Set-Cookie values that
 * keep or remove it. Reading counts session cookies across all the headers before it trusts a
 * token. Every value written comes from one helper, so the flags are the same when a cookie is set
 * and when it is cleared.
 */
#include "session_cookie.h"

#include "header_text.h"

namespace pitchwell::http {
namespace {

// Not readable by scripts, never sent by another site's page.
constexpr std::string_view kFlags = "; HttpOnly; SameSite=Strict; Path=";
constexpr std::string_view kThirtyDays = "2592000";

std::string cookie(std::string_view value, std::string_view path, std::string_view max_age) {
    std::string text(kSessionCookie);
    // The path follows the flags directly because kFlags ends in "Path=".
    text.append("=").append(value).append(kFlags).append(path).append("; Max-Age=").append(max_age);
    return text;
}

}  // namespace

SessionCookies session_cookies_from(const std::vector<std::string_view>& cookie_headers) {
    SessionCookies found;
    int count = 0;
    for (std::string_view header : cookie_headers) {
        while (!header.empty()) {
            const auto end = header.find(';');
            const std::string_view pair = trim(header.substr(0, end));
            const auto eq = pair.find('=');
            if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == kSessionCookie) {
                std::string_view value = trim(pair.substr(eq + 1));
                // The size test keeps a value that is one lone quote from counting as both ends of
                // a pair.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                    value = value.substr(1, value.size() - 2);
                }
                // An empty one counts too: it may be the planted one.
                if (++count == 1 && !value.empty()) found.token = std::string(value);
            }
            // Without this stop, npos + 1 would wrap to 0, remove nothing and loop for ever.
            if (end == std::string_view::npos) break;
            header.remove_prefix(end + 1);
        }
    }
    if (count > 1) return {std::nullopt, true};
    return found;
}

std::string session_cookie(std::string_view token) { return cookie(token, "/", kThirtyDays); }

std::string cleared_session_cookie() { return cookie("", "/", "0"); }

std::vector<std::string> cleared_session_cookies_on_every_path() {
    return {cookie("", "/", "0"), cookie("", "/api", "0")};
}

}  // namespace pitchwell::http
