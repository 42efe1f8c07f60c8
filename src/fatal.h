#pragma once
// Start-up failures: each ends the process with the message of the failed step.

#include <stdexcept>
#include <string>
#include <string_view>

namespace pitchwell::launcher {

// The failure of a step that cannot fail in practice (reading a bound socket's address, parsing the
// address the launcher itself formatted).
inline constexpr std::string_view kCannotFail = "called `Result::unwrap()` on an `Err` value";

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws Fatal("<step>: <cause>"), or just the step when there is no underlying error.
[[noreturn]] inline void fatal(std::string_view step, std::string_view cause = {}) {
    std::string message(step);
    if (!cause.empty()) message.append(": ").append(cause);
    throw Fatal(message);
}

// Runs one step of the start-up: what it throws ends the start as fatal(step, what it said).
template <class Step>
decltype(auto) fatal_step(std::string_view step, Step&& run) {
    try {
        return run();
    } catch (const Fatal&) {
        throw;
    } catch (const std::exception& e) {
        fatal(step, e.what());
    }
}

}  // namespace pitchwell::launcher
