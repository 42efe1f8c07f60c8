#include "launch_env.h"

#include "utf8_lossy.h"

namespace pitchwell::launcher {

std::string session_secret(const char* configured) {
    if (configured && *configured) return configured;
    return std::string(kDefaultSessionSecret);
}

std::vector<std::pair<std::string, std::string>> launch_env(
    std::uint16_t port, const std::filesystem::path& data_dir,
    const std::filesystem::path& resource_dir, std::string secret) {
    return {
        {"HOST", std::string(kLoopbackHost)},
        {"PORT", std::to_string(port)},
        {"DATA_DIR", utf8_lossy(data_dir.string())},
        {"DIST_DIR", utf8_lossy((resource_dir / "dist").string())},
        // Pitchwell's earlier server loaded its SQLite engine from this module among the
        // resources. This server links SQLite and ignores the value but accepts it, and it is
        // still passed, so that scripts and launchers that set it keep working.
        {"BETTER_SQLITE3_BINDING", utf8_lossy((resource_dir / "better_sqlite3.node").string())},
        {"SESSION_SECRET", std::move(secret)},
    };
}

}  // namespace pitchwell::launcher
