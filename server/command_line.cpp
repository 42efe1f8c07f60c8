/*
 * Turns the argument list into one Command, or a refusal text, by looking up the first argument in
 * a table. Later arguments matter only for their number and, with --restore, as the file.
 */
#include "command_line.h"

#include <array>

#ifndef PITCHWELL_VERSION
#error "PITCHWELL_VERSION is the project's version, set by the build"
#endif

namespace pitchwell {

namespace {

struct Option {
    std::string_view name;
    std::string_view short_name;  // empty when there is none
    Command::Action action;
};

constexpr std::array<Option, 6> kOptions = {{
    {"--help", "-h", Command::Action::Help},
    {"--version", "-V", Command::Action::Version},
    {"--restore", "", Command::Action::Restore},
    {"--restore-newest", "", Command::Action::RestoreNewest},
    {"--list-backups", "", Command::Action::ListBackups},
    {"--set-aside", "", Command::Action::SetAside},
}};

}  // namespace

std::variant<Command, std::string> parse_command_line(const std::vector<std::string_view>& args) {
    if (args.empty()) return Command{};
    const std::string_view first = args.front();
    for (const Option& option : kOptions) {
        // Without the test for an empty short name, an empty first argument would equal the "" of
        // --restore and be taken for it.
        if (first != option.name && (option.short_name.empty() || first != option.short_name)) {
            continue;
        }
        // Help is given whatever follows, as a user who asks for it wants it.
        if (option.action == Command::Action::Help) return Command{option.action, {}};
        if (option.action == Command::Action::Restore) {
            // An empty file name, as an unset shell variable in quotes gives, is refused like a
            // missing one.
            if (args.size() != 2 || args[1].empty()) {
                return std::string("--restore takes one argument, the backup file (try --help)");
            }
            return Command{option.action, std::filesystem::path(args[1])};
        }
        if (args.size() != 1) {
            return std::string(option.name) + " takes no argument (try --help)";
        }
        return Command{option.action, {}};
    }
    // Names must match whole, so "--restore=FILE" ends here too.
    return "unknown argument " + std::string(first) + " (try --help)";
}

// The pieces are joined at compile time, so PITCHWELL_VERSION must be a string literal.
std::string version_text() { return "Pitchwell " PITCHWELL_VERSION "\n"; }

}  // namespace pitchwell
