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
// The server listens a few milliseconds after its spawn, and the user waits for every poll that
// misses it: short polls while it is starting, longer ones if it is slow (a cold disk, a
// migration).
inline constexpr std::chrono::milliseconds kReadinessFastPoll{5};
inline constexpr std::chrono::milliseconds kReadinessFastPhase{200};
inline constexpr std::chrono::milliseconds kReadinessSlowPoll{50};

// The pause before the next attempt, `elapsed` after the first one.
constexpr std::chrono::milliseconds readiness_poll(std::chrono::milliseconds elapsed) {
    return elapsed < kReadinessFastPhase ? kReadinessFastPoll : kReadinessSlowPoll;
}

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

// Tries a TCP connection to 127.0.0.1:port at once, then every 5 ms for 200 ms and every 50 ms
// after that; no attempt starts after the deadline (now + timeout).
ServerWait wait_for_server(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace app_lib
