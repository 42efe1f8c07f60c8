#include "shell/paths.h"

#include <glib.h>

#include <stdexcept>
#include <system_error>

namespace shell::paths {

namespace fs = std::filesystem;

fs::path executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
    return exe.parent_path();
}

fs::path app_data_dir(std::string_view identifier) {
    const fs::path base = g_get_user_data_dir();
    if (!base.is_absolute()) throw std::runtime_error("no absolute per-user data directory");
    return base / identifier;
}

fs::path app_log_dir(std::string_view identifier) { return app_data_dir(identifier) / "logs"; }

fs::path resource_dir(std::string_view package, const fs::path& source_resources) {
    const fs::path installed = executable_dir().parent_path() / "share" / package;
    std::error_code ec;
    if (fs::is_directory(installed, ec)) return installed;
    if (fs::is_directory(source_resources, ec)) return source_resources;
    throw std::runtime_error("neither " + installed.string() + " nor " + source_resources.string() +
                             " exists");
}

}  // namespace shell::paths
