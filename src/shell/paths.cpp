/*
 * Works out the application's directories from the environment, the user database and the location
 * of the running program. The data and log directories go through xdg_or_home, which gathers the
 * variable and the home directory and leaves the choice to xdg_base_dir, which reads no
 * environment itself. Nothing here creates a directory; private_dir_problem and resource_dir only
 * inspect what exists.
 */
#include "shell/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace pitchwell::shell::paths {

namespace fs = std::filesystem;

namespace {

bool absolute(const char* value) { return value && fs::path(value).is_absolute(); }

// $HOME when set, else the user database's entry, as the C library's own lookups do. The entry
// is read with getpwuid_r: getpwuid's answer lives in storage any other thread's lookup reuses.
std::optional<std::string> home_dir() {
    // An empty HOME counts as unset. A relative one is returned as it is, and xdg_base_dir then
    // rejects it.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings go in the buffer, grown while it is too small for them.
    std::vector<char> buffer(1024);
    // The buffer doubles from 1024 bytes up to 1 MiB; if even that is too small, found stays null
    // and there is no home directory.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir) return std::nullopt;
    return found->pw_dir;
}

// $`variable` when it is an absolute path, else `fallback` under the home directory.
fs::path xdg_or_home(const char* variable, std::string_view fallback) {
    const std::optional<std::string> home = home_dir();
    return xdg_base_dir(variable, std::getenv(variable), home ? home->c_str() : nullptr, fallback);
}

}  // namespace

fs::path executable_dir() {
    std::error_code ec;
    // The kernel's own link, unlike argv[0], does not depend on the working directory or on PATH.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
    return exe.parent_path();
}

fs::path xdg_base_dir(std::string_view variable, const char* value, const char* home,
                      std::string_view fallback) {
    if (absolute(value)) return value;
    // The home directory matters only once the variable is ruled out. With the variable unset,
    // home /home/user and fallback .local/share give /home/user/.local/share.
    if (!absolute(home)) {
        std::string message = "neither ";
        message.append(variable).append(" nor the home directory (");
        if (home)
            message.append("\"").append(home).append("\"");
        else
            message.append("unset");
        throw std::runtime_error(message.append(") is an absolute path"));
    }
    return fs::path(home) / fallback;
}

fs::path app_data_dir(std::string_view identifier) {
    // The identifier must be relative: joining an absolute path would discard the base directory.
    return xdg_or_home("XDG_DATA_HOME", ".local/share") / identifier;
}

fs::path app_log_dir(std::string_view identifier) {
    return xdg_or_home("XDG_STATE_HOME", ".local/state") / identifier;
}

std::optional<fs::path> app_runtime_dir(std::string_view identifier) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!absolute(runtime)) return std::nullopt;
    return fs::path(runtime) / identifier;
}

std::string private_dir_problem(const fs::path& dir) {
    struct stat st {};
    // lstat describes a link itself; stat would follow it, and the symbolic link test below could
    // not match.
    if (::lstat(dir.c_str(), &st) != 0) {
        return errno == ENOENT ? std::string()
                               : dir.string() + ": " + std::generic_category().message(errno);
    }
    if (S_ISLNK(st.st_mode)) return dir.string() + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
    if (st.st_uid != ::geteuid()) {
        return dir.string() + " belongs to user " + std::to_string(st.st_uid) + ", not to this one";
    }
    // Any right of the group or of others counts: 0750 & 077 leaves 050 and is reported, while
    // 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        (void)std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return dir.string() + " has mode " + mode + ", not 0700";
    }
    return {};
}

fs::path resource_dir(std::string_view package, const fs::path& source_resources) {
    // A program at /usr/bin/app looks in /usr/share/<package>. This is tried first, so installed
    // resources win over the source tree's.
    fs::path installed = executable_dir().parent_path() / "share" / package;
    std::error_code ec;
    // With an error code, a path that cannot be examined counts as no directory instead of
    // throwing.
    if (fs::is_directory(installed, ec)) return installed;
    if (fs::is_directory(source_resources, ec)) return source_resources;
    throw std::runtime_error("neither " + installed.string() + " nor " + source_resources.string() +
                             " exists");
}

}  // namespace pitchwell::shell::paths
