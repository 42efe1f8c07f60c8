#pragma once
// Where the application's files live. Each resolver throws std::runtime_error when it cannot
// answer.

#include <filesystem>
#include <string_view>

namespace shell::paths {

// The directory holding this process's executable, symbolic links resolved.
std::filesystem::path executable_dir();

// The per-user data directory of the application: $XDG_DATA_HOME (or ~/.local/share) / identifier.
std::filesystem::path app_data_dir(std::string_view identifier);

// The application's log directory: "logs" inside its data directory.
std::filesystem::path app_log_dir(std::string_view identifier);

// The resources of an installed package sit in <prefix>/share/<package> beside <prefix>/bin; a
// program run from a build tree uses the source tree's resources directory instead.
std::filesystem::path resource_dir(std::string_view package,
                                   const std::filesystem::path& source_resources);

}  // namespace shell::paths
