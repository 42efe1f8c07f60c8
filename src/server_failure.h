#pragma once
// Why the server child ended before it listened, in words for the user and as a kind the launcher
// can offer a way out of.

#include <optional>
#include <string>
#include <vector>

#include "shell/child.h"

namespace pitchwell::launcher {

struct ServerFailure {
    enum class Kind { DamagedDatabase, Other };
    Kind kind = Kind::Other;
    std::string reason;  // the server's last word on standard error, or how it ended
};

// From the lines the server wrote to standard error before it ended, and how it ended.
ServerFailure server_failure(const std::vector<std::string>& errors,
                             const std::optional<shell::Terminated>& ended);

}  // namespace pitchwell::launcher
