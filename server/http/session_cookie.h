#pragma once
// The login session's cookie: read from a request's Cookie headers, written as Set-Cookie values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pitchwell::http {

inline constexpr std::string_view kSessionCookie = "pitchwell_session";

// What a request's Cookie headers say of the session. Cookies are not kept apart by port, so a
// page on another local port can plant one for this host; a request that brings two or more
// cannot tell its own from the planted one, trusts none, and has them removed.
struct SessionCookies {
    std::optional<std::string> token;  // the value when exactly one session cookie came
    bool several = false;
    bool operator==(const SessionCookies&) const = default;
};
SessionCookies session_cookies_from(const std::vector<std::string_view>& cookie_headers);

// Set-Cookie values: the session kept for 30 days, or removed.
std::string session_cookie(std::string_view token);
std::string cleared_session_cookie();
// Removes session cookies from the paths a planted one may have been given ("/" and "/api").
std::vector<std::string> cleared_session_cookies_on_every_path();

}  // namespace pitchwell::http
