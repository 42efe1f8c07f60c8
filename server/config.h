#pragma once
// The server's settings, read from the environment (there is no configuration file), and the
// preparation of the data directory they name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace pitchwell {

// A setting that cannot be used; what() is a one-line reason for the user.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The data directory cannot be made or written in; what() names it and the reason.
struct DataDirError : ConfigError {
    using ConfigError::ConfigError;
};

struct Config {
    std::string host = "127.0.0.1";  // a loopback address literal
    std::uint16_t port = 0;          // 0: any free port
    std::filesystem::path data_dir;
    std::filesystem::path dist_dir;
    std::optional<std::string> session_secret;  // unset: kept in a file in data_dir
};

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Builds the settings from the environment; `program_dir` is where the executable lives, for the
// default client directory. Throws ConfigError on a value that cannot be used.
Config config_from_env(const EnvLookup& env, const std::filesystem::path& program_dir);

// What --help prints, with the defaults this environment and program location give.
std::string usage_text(const EnvLookup& env, const std::filesystem::path& program_dir);

// Creates the data directory (0700, with missing parents) and checks that this process may write
// in it; throws DataDirError otherwise. An existing directory keeps its mode, whoever made it:
// when the group or others may use it, the warning to show is given back.
std::optional<std::string> prepare_data_dir(const std::filesystem::path& dir);

// Checks that the client directory can be listed and its files read.
void check_dist_dir(const std::filesystem::path& dir);

// The session secret from the environment, else the one kept in data_dir (created, mode 0600, on
// first use).
std::string resolve_session_secret(const Config& config);

}  // namespace pitchwell
