#pragma once
// The port of the last start, kept in the data directory: the web view keeps local storage and
// the offline cache per origin, so the same port keeps them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pitchwell::launcher {

// A port as stored: decimal digits, 1 to 65535, an optional line feed after them.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The port the last start's server listened on; nothing when none is stored or it is unreadable.
std::optional<std::uint16_t> remembered_port(const std::filesystem::path& data_dir);

// Keeps `port` for the next start (a warning in the log when it cannot).
void remember_port(const std::filesystem::path& data_dir, std::uint16_t port);

}  // namespace pitchwell::launcher
