#pragma once
// The server's port: finding a free one, remembering the last one, waiting for the server to
// listen.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace app_lib {

inline constexpr std::chrono::milliseconds kReadinessTimeout{20000};
inline constexpr std::chrono::milliseconds kReadinessPoll{150};

// Binds 127.0.0.1:0, reads the port the system assigned and releases it. Fatal on failure.
std::uint16_t find_free_port();

// Whether a listener could bind 127.0.0.1:port now (with SO_REUSEADDR, as servers do, so that
// connections of a previous run lingering in TIME_WAIT do not count).
bool port_is_free(std::uint16_t port);

// A port as stored: decimal digits, 1 to 65535, an optional line feed after them.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The port of the last start, kept in the data directory, while it is free; else a new free port.
// The web view keeps local storage and the offline cache per origin, so a stable port keeps them.
// The choice is written back for the next start.
std::uint16_t choose_port(const std::filesystem::path& data_dir);

struct ServerWait {
    bool listening = false;
    int attempts = 0;  // connection attempts made
    explicit operator bool() const { return listening; }
};

// Tries a TCP connection to 127.0.0.1:port at once and then every 150 ms; no attempt starts after
// the deadline (now + timeout).
ServerWait wait_for_server(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace app_lib
