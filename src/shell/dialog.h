#pragma once
// A question put to the user in a window of its own, for the times when there is no main window
// to hold it (a start-up that cannot go on): the desktop user has no terminal to read.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pitchwell::shell {

struct Message {
    std::string title;     // the window's
    std::string headline;  // in bold, what happened
    std::string details;   // the reason and what can be done; selectable, for copying
};

// Shows `message` with one button per label, the first the default, and waits (the main loop
// runs meanwhile) for a button, for the window to be closed or for SIGINT, SIGTERM or SIGHUP.
// Returns the button's index, or nothing when the window was closed or a signal came.
std::optional<std::size_t> ask(const Message& message, const std::vector<std::string>& buttons);

}  // namespace pitchwell::shell
