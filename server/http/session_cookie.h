#pragma once
// The login session's cookie: read from a Cookie header, written as a Set-Cookie value.

#include <optional>
#include <string>
#include <string_view>

namespace pitchwell::http {

inline constexpr std::string_view kSessionCookie = "pitchwell_session";

// The value of the session cookie in a Cookie header, if there is one.
std::optional<std::string> session_token_from(std::string_view cookie_header);

// Set-Cookie values: the session kept for 30 days, or removed.
std::string session_cookie(std::string_view token);
std::string cleared_session_cookie();

}  // namespace pitchwell::http
