#pragma once
// Copies the server's output into the log until its event channel closes.

#include <string_view>

#include "log_target.h"  // IWYU pragma: export
#include "shell/child.h"
#include "shell/log.h"

namespace pitchwell::launcher {

inline constexpr std::string_view kServerPrefix = "[server] ";

// One event as the relay logs it: standard output at Info, standard error at Warn; the rest is
// not logged.
void relay_event(const shell::ChildEvent& event, shell::Logger& logger);

// Standard output at Info, standard error at Warn, as "[server] " and the line untrimmed. Keeps
// draining the channel whatever the threshold, so the server never stalls on a full pipe.
void relay_output(const shell::ChildEvents& events, shell::Logger& logger);

}  // namespace pitchwell::launcher
