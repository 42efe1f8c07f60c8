#pragma once
// The local server's launch environment.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pitchwell::launcher {

inline constexpr std::string_view kLoopbackHost = "127.0.0.1";
inline constexpr std::string_view kDefaultSessionSecret = "LanternMeadowPlumStaticNine";

// The session-secret setting: PITCHWELL_SESSION_SECRET when set and not empty, else the shipped
// default. Never logged.
std::string session_secret(const char* configured);

// HOST, PORT, DATA_DIR, DIST_DIR, BETTER_SQLITE3_BINDING, SESSION_SECRET, in the order they are
// set. Paths go as text, bytes that are not UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> launch_env(
    std::uint16_t port, const std::filesystem::path& data_dir,
    const std::filesystem::path& resource_dir, std::string secret);

}  // namespace pitchwell::launcher
