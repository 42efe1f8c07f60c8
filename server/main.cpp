// pitchwell-server: the web client's files and its /api on the loopback interface.

#include <malloc.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "api/api.h"
#include "api/backup.h"
#include "api/restore.h"
#include "config.h"
#include "http/guards.h"
#include "http/log.h"
#include "http/router.h"
#include "http/server.h"
#include "http/static_files.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& reason) {
    pitchwell::http::log_problem("pitchwell-server: " + reason);
    return EXIT_FAILURE;
}

fs::path program_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : self.parent_path();
}

std::string url_host(const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

std::string listen_failure(const boost::system::system_error& e, const pitchwell::Config& config) {
    const std::string where = url_host(config.host) + ":" + std::to_string(config.port);
    if (e.code() == boost::asio::error::address_in_use) return "port in use: " + where;
    return "cannot listen on " + where + ": " + e.code().message();
}

// --restore FILE: the backup in place of DATA_DIR's database, with no server running on it.
int restore(const pitchwell::Config& config, const fs::path& backup) {
    try {
        pitchwell::prepare_data_dir(config.data_dir);
        const auto restored =
            pitchwell::restore_database(config.data_dir, backup, std::chrono::system_clock::now());
        std::string done =
            "restored " + backup.string() + " as " + (config.data_dir / "pitchwell.db").string();
        if (restored.replaced)
            done += "; the database it replaced is " + restored.replaced->string();
        pitchwell::http::log_info(done);
        return EXIT_SUCCESS;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Output whose reader has gone (a pipe closed early) must fail the write, not end the server.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return fail("cannot ignore SIGPIPE");
    // Blocks of 1 MiB and more (an import's body, its sorted answers) are mapped on their own and
    // unmapped when freed. The C library's sliding threshold would soon take them from the
    // threads' arenas instead, which keep what is freed at their top (malloc_trim does not shrink
    // those): 24 imports left hundreds of MiB resident.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // NOLINT(concurrency-mt-unsafe): no other thread yet
    const pitchwell::EnvLookup process_env =
        [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    std::optional<fs::path> restore_file;
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            // A full disk or a closed pipe is told by the status, as with any other output.
            const std::string usage = pitchwell::usage_text(process_env, program_dir());
            if (std::fputs(usage.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
                return fail("cannot write the usage text");
            }
            return EXIT_SUCCESS;
        }
        if (std::strcmp(argv[1], "--restore") != 0) {
            return fail(std::string("unknown argument ") + argv[1] + " (try --help)");
        }
        if (argc != 3) return fail("--restore takes one argument, the backup file (try --help)");
        restore_file = argv[2];
    }

    pitchwell::Config config;
    std::string secret;
    try {
        config = pitchwell::config_from_env(process_env, program_dir());
        if (restore_file) return restore(config, *restore_file);
        pitchwell::check_dist_dir(config.dist_dir);
        pitchwell::prepare_data_dir(config.data_dir);
        secret = pitchwell::resolve_session_secret(config);
    } catch (const pitchwell::ConfigError& e) {
        return fail(e.what());
    }

    try {
        const pitchwell::DataDirLock lock(config.data_dir, pitchwell::DataDirLock::Kind::Shared);
        pitchwell::Api api(config.data_dir, std::move(secret));
        const pitchwell::http::StaticFiles files(config.dist_dir);
        pitchwell::http::Server server;
        std::uint16_t port = 0;
        try {
            port = server.listen(config.host, config.port);
        } catch (const boost::system::system_error& e) {
            return fail(listen_failure(e, config));
        }
        const pitchwell::http::Router router(api, files,
                                             pitchwell::http::allowed_hosts(config.host, port));
        pitchwell::http::log_info("listening on http://" + url_host(config.host) + ":" +
                                  std::to_string(port) + "/");
        // Started once the server listens, so the copy never delays the start.
        const pitchwell::BackupSchedule backups(config.data_dir);
        server.run(router);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return EXIT_SUCCESS;
}
