#pragma once
// Where the application's files live. Each resolver throws std::runtime_error when it cannot
// answer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pitchwell::shell::paths {

// The directory holding this process's executable, symbolic links resolved.
std::filesystem::path executable_dir();

// An XDG base directory: `value` (the variable) when it is an absolute path, else `fallback` under
// `home`. Unset, empty and relative values are ignored, as the XDG rules say; a home that is not
// absolute cannot stand in for them.
std::filesystem::path xdg_base_dir(std::string_view variable, const char* value, const char* home,
                                   std::string_view fallback);

// The per-user data directory of the application: $XDG_DATA_HOME (or ~/.local/share) / identifier.
std::filesystem::path app_data_dir(std::string_view identifier);

// Where the desktop keeps the application's logs: $XDG_STATE_HOME (or ~/.local/state) /
// identifier. Independent of the data directory, so a failure there is reported as its own.
std::filesystem::path app_log_dir(std::string_view identifier);

// $XDG_RUNTIME_DIR / identifier, or nothing when XDG_RUNTIME_DIR is not an absolute path.
std::optional<std::filesystem::path> app_runtime_dir(std::string_view identifier);

// Why `dir` is not a directory only this user reaches, as the XDG rules ask of the runtime
// directory (a directory owned by this user, mode 0700, no symbolic link); empty when it is, or
// when it does not exist (it is then made so).
std::string private_dir_problem(const std::filesystem::path& dir);

// The resources of an installed package sit in <prefix>/share/<package> beside <prefix>/bin; a
// program run from a build tree uses the source tree's resources directory instead.
std::filesystem::path resource_dir(std::string_view package,
                                   const std::filesystem::path& source_resources);

}  // namespace pitchwell::shell::paths
