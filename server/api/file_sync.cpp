/*
 * Wraps the system's open and fsync so that each failure becomes an exception carrying the path
 * and the reason errno held.
 */
#include "file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errno_text.h"

namespace pitchwell {

std::runtime_error file_failure(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + errno_text(errno));
}

void sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw file_failure("cannot open", path);
    const bool synced = ::fsync(fd) == 0;
    // Saved because close may overwrite errno, and file_failure below reads it for the reason.
    const int sync_errno = errno;
    ::close(fd);
    errno = sync_errno;
    if (!synced) throw file_failure("cannot sync", path);
}

}  // namespace pitchwell
