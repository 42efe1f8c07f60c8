#include "server_failure.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pitchwell::launcher {

namespace {

// SQLite's texts for SQLITE_NOTADB and SQLITE_CORRUPT, which the server passes on.
constexpr std::array<std::string_view, 2> kDamaged = {"file is not a database",
                                                      "database disk image is malformed"};
// The server's status for a damaged database, which comes with its own advice on mending it from
// the command line: the dialog offers those ways out as buttons instead.
constexpr int kDatabaseDamagedStatus = 3;
constexpr std::string_view kCommandLineAdvice = " (pitchwell-server ";

std::string trimmed(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    if (constexpr std::string_view self = "pitchwell-server: "; line.starts_with(self)) {
        line.remove_prefix(self.size());
    }
    return std::string(line);
}

std::string how_it_ended(const std::optional<shell::Terminated>& ended) {
    if (ended && ended->code) return "it exited with status " + std::to_string(*ended->code);
    if (ended && ended->signal) return "it was ended by signal " + std::to_string(*ended->signal);
    return "it ended";
}

}  // namespace

ServerFailure server_failure(const std::vector<std::string>& errors,
                             const std::optional<shell::Terminated>& ended) {
    ServerFailure failure;
    for (auto line = errors.rbegin(); line != errors.rend() && failure.reason.empty(); ++line) {
        failure.reason = trimmed(*line);
    }
    if (failure.reason.empty()) failure.reason = how_it_ended(ended);
    const bool damaged = std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return std::any_of(kDamaged.begin(), kDamaged.end(),
                           [&](std::string_view text) { return line.find(text) != line.npos; });
    });
    if (damaged || (ended && ended->code == kDatabaseDamagedStatus)) {
        failure.kind = ServerFailure::Kind::DamagedDatabase;
        failure.reason = failure.reason.substr(0, failure.reason.find(kCommandLineAdvice));
    }
    return failure;
}

}  // namespace pitchwell::launcher
