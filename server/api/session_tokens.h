#pragma once
// Login session tokens: random, handed to the browser in a cookie, and known to the database only
// by their keyed digest, so a copy of the database opens no session.

#include <array>
#include <string>
#include <string_view>

namespace pitchwell {

using TokenDigest = std::array<unsigned char, 32>;

// 32 random bytes, base64url without padding (cookie-safe).
std::string new_session_token();

// HMAC-SHA256 of the token under the server's session secret.
TokenDigest token_digest(std::string_view secret, std::string_view token);

}  // namespace pitchwell
