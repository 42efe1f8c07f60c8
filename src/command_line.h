#pragma once
// What the launcher prints instead of opening its window: the usage, the version, and what to do
// when there is no display.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pitchwell::launcher {

struct CommandLineAnswer {
    int status = 0;
    std::string text;
    bool to_stderr = false;
};

// The answer to --help or --version, or a usage error for anything else; nothing when there are
// no arguments and the window should open.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& args);

// Says that no display was found (or which one did not open) and how to use the browser mode,
// from DISPLAY and WAYLAND_DISPLAY as given.
std::string no_display_message(const char* display, const char* wayland_display);

}  // namespace pitchwell::launcher
