#include "relay.h"

#include <variant>

#include "utf8_lossy.h"

namespace pitchwell::launcher {

namespace {

void relay_line(shell::Logger& logger, shell::Level level, std::string_view bytes) {
    // Checked first: a line below the threshold is not worth converting.
    if (!logger.enabled(level)) return;
    logger.write(kLogTarget, level, std::string(kServerPrefix) + utf8_lossy(bytes));
}

}  // namespace

void relay_event(const shell::ChildEvent& event, shell::Logger& logger) {
    if (const auto* line = std::get_if<shell::StdoutLine>(&event)) {
        relay_line(logger, shell::Level::Info, line->bytes);
    } else if (const auto* line = std::get_if<shell::StderrLine>(&event)) {
        relay_line(logger, shell::Level::Warn, line->bytes);
    }
    // Facility errors and the termination are of no interest after start-up.
}

void relay_output(const shell::ChildEvents& events, shell::Logger& logger) {
    while (std::optional<shell::ChildEvent> event = events->recv()) relay_event(*event, logger);
}

}  // namespace pitchwell::launcher
