#pragma once
// The file calls of backups and restores: a failure names the path and the C library's reason,
// and what was written is made durable before it counts.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace pitchwell {

// "<what> <path>: <reason>", the reason errno's as it is now.
std::runtime_error file_failure(const std::string& what, const std::filesystem::path& path);

// Opens the path with `flags` and syncs it: a file's contents, or with O_DIRECTORY a directory's
// entries. Throws file_failure's error.
void sync_path(const std::filesystem::path& path, int flags);

}  // namespace pitchwell
