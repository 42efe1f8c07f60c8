#pragma once
// Start-up failures: each ends the process with the message of the failed step.

#include <stdexcept>
#include <string>
#include <string_view>

namespace app_lib {

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws Fatal("<step>: <cause>"), or just the step when there is no underlying error.
[[noreturn]] inline void fatal(std::string_view step, std::string_view cause = {}) {
    std::string message(step);
    if (!cause.empty()) message.append(": ").append(cause);
    throw Fatal(message);
}

}  // namespace app_lib
