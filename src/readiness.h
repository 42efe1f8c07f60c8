#pragma once
// Waiting for the server child to listen. Only the child's own word counts: the port comes from
// its "listening" line, never from a connection, which any process on the machine could answer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/child.h"
#include "shell/log.h"

namespace pitchwell::launcher {

inline constexpr std::chrono::milliseconds kReadinessTimeout{20000};

// The port of the server's "listening on http://127.0.0.1:PORT/" line (its terminator allowed);
// nothing for any other line.
std::optional<std::uint16_t> listening_port(std::string_view line);

struct ServerStart {
    std::optional<std::uint16_t> port;       // the child listens there
    std::optional<shell::Terminated> ended;  // the child ended before it said so
    std::vector<std::string> errors;         // its standard-error lines until then, untrimmed
    std::chrono::milliseconds waited{0};
};

// Reads the child's events, each line logged as the relay logs it (when there is a logger), until
// its listening line, its end (at once: its pipes close with it) or `timeout`. A child that
// listens keeps its channel for the relay.
ServerStart await_listening(shell::Channel<shell::ChildEvent>& events, shell::Logger* logger,
                            std::chrono::milliseconds timeout);

}  // namespace pitchwell::launcher
