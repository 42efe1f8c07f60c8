/*
 * Reads the server child's events until a line names its port, the channel yields nothing more or
 * the deadline passes. Along the way it gathers what explains a failed start: the latest error
 * lines, the termination and the time waited.
 */
#include "readiness.h"

#include <variant>

#include "port.h"
#include "relay.h"
#include "utf8_lossy.h"

namespace pitchwell::launcher {

namespace {

// The server's own reasons are short; a child that floods standard error keeps its last lines.
constexpr std::size_t kErrorsKept = 20;

}  // namespace

std::optional<std::uint16_t> listening_port(std::string_view line) {
    constexpr std::string_view prefix = "listening on http://127.0.0.1:";
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    if (!line.ends_with('/')) return std::nullopt;
    line.remove_suffix(1);
    // With prefix and slash gone, only the number may remain, such as "8080"; parse_port refuses 0
    // and anything over 65535.
    return parse_port(line);
}

ServerStart await_listening(shell::Channel<shell::ChildEvent>& events, shell::Logger* logger,
                            std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    ServerStart result;
    // The deadline is fixed from the start, so a child that keeps writing cannot extend it.
    while (auto event = events.recv_until(start + timeout)) {
        if (logger) relay_event(*event, *logger);
        if (const auto* line = std::get_if<shell::StdoutLine>(&*event)) {
            result.port = listening_port(line->bytes);
            if (result.port) break;
        } else if (const auto* line = std::get_if<shell::StderrLine>(&*event)) {
            if (result.errors.size() == kErrorsKept) result.errors.erase(result.errors.begin());
            result.errors.push_back(utf8_lossy(line->bytes));
        } else if (const auto* end = std::get_if<shell::Terminated>(&*event)) {
            // No break: events still queued behind the termination are read too, until recv_until
            // returns nothing.
            result.ended = *end;
        }
    }
    result.waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return result;
}

}  // namespace pitchwell::launcher
