#pragma once
// What pitchwell-server is asked to do by its arguments. With none it serves; the others answer
// and exit (--help, --version) or mend DATA_DIR's database with no server running on it.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pitchwell {

struct Command {
    enum class Action { Serve, Help, Version, Restore, RestoreNewest, ListBackups, SetAside };
    Action action = Action::Serve;
    std::filesystem::path backup;  // the file --restore takes
    bool operator==(const Command&) const = default;
};

// The command the arguments (those after the program's name) ask for, or the one-line reason
// they are refused.
std::variant<Command, std::string> parse_command_line(const std::vector<std::string_view>& args);

// What --version prints, as the launcher prints its own: "Pitchwell 0.1.0".
std::string version_text();

}  // namespace pitchwell
