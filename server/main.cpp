// pitchwell-server: the web client's files and its /api on the loopback interface.

#include <malloc.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/backup.h"
#include "api/restore.h"
#include "api/store.h"
#include "command_line.h"
#include "config.h"
#include "exit_status.h"
#include "http/guards.h"
#include "http/log.h"
#include "http/router.h"
#include "http/server.h"
#include "http/static_files.h"
#include "http/stop_signals.h"
#include "maintenance.h"

namespace fs = std::filesystem;
namespace exit_status = pitchwell::exit_status;

namespace {

int fail(int status, const std::string& reason) {
    pitchwell::http::log_problem("pitchwell-server: " + reason);
    return status;
}

fs::path program_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : self.parent_path();
}

// A full disk or a closed pipe is told by the status, as with any other output.
int print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        return fail(exit_status::kFailure, "cannot write to standard output");
    }
    return exit_status::kDone;
}

std::string url_host(const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

int listen_failure(const boost::system::system_error& e, const pitchwell::Config& config) {
    const std::string where = url_host(config.host) + ":" + std::to_string(config.port);
    if (e.code() == boost::asio::error::address_in_use) {
        return fail(
            exit_status::kPortInUse,
            "port in use: " + where + " (choose another with PORT=N, or PORT=0 for any free port)");
    }
    return fail(exit_status::kFailure, "cannot listen on " + where + ": " + e.code().message());
}

constexpr const char* kMendDamaged =
    " (pitchwell-server --restore-newest puts the newest good backup in its place, --set-aside "
    "starts with an empty database; both keep the damaged file)";

int serve(const pitchwell::Config& config) {
    std::string secret;
    try {
        pitchwell::check_dist_dir(config.dist_dir);
        if (const auto warning = pitchwell::prepare_data_dir(config.data_dir)) {
            pitchwell::http::log_problem(*warning);
        }
        secret = pitchwell::resolve_session_secret(config);
    } catch (const pitchwell::DataDirError& e) {
        return fail(exit_status::kNotWritable, e.what());
    } catch (const pitchwell::ConfigError& e) {
        return fail(exit_status::kFailure, e.what());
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
            return listen_failure(e, config);
        }
        const pitchwell::http::Router router(api, files,
                                             pitchwell::http::allowed_hosts(config.host, port));
        // From here on a stop signal waits for the server, whose run() takes it: before the
        // first thread starts, so that none of them is ended by it or holds it unhandled, and
        // before the line that tells a caller the server is up, so that a stop sent as soon as it
        // reads it is always a clean one (the database's log written back).
        pitchwell::http::block_stop_signals();
        pitchwell::http::log_info("listening on http://" + url_host(config.host) + ":" +
                                  std::to_string(port) + "/");
        // Started once the server listens, so the copy never delays the start.
        const pitchwell::BackupSchedule backups(config.data_dir);
        server.run(router);
    } catch (const pitchwell::store::DamagedDatabase& e) {
        return fail(exit_status::kDatabaseDamaged, e.what() + std::string(kMendDamaged));
    } catch (const pitchwell::store::NewerDatabase& e) {
        return fail(exit_status::kDatabaseTooNew, e.what());
    } catch (const pitchwell::store::UnwritableDatabase& e) {
        return fail(exit_status::kNotWritable, e.what());
    } catch (const std::exception& e) {
        return fail(exit_status::kFailure, e.what());
    }
    return exit_status::kDone;
}

int run(const std::vector<std::string_view>& args) {
    const pitchwell::EnvLookup process_env =
        [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto parsed = pitchwell::parse_command_line(args);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
        return fail(exit_status::kFailure, *reason);
    }
    const pitchwell::Command& command = std::get<pitchwell::Command>(parsed);
    using Action = pitchwell::Command::Action;
    if (command.action == Action::Help) {
        return print(pitchwell::usage_text(process_env, program_dir()));
    }
    if (command.action == Action::Version) return print(pitchwell::version_text());

    pitchwell::Config config;
    try {
        config = pitchwell::config_from_env(process_env, program_dir());
    } catch (const pitchwell::ConfigError& e) {
        return fail(exit_status::kFailure, e.what());
    }
    if (command.action != Action::Serve) return pitchwell::run_maintenance(command, config);
    return serve(config);
}

}  // namespace

int main(int argc, char** argv) {
    // Output whose reader has gone (a pipe closed early) must fail the write, not end the server.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        return fail(exit_status::kFailure, "cannot ignore SIGPIPE");
    }
    // Blocks of 1 MiB and more (an import's body, its sorted answers) are mapped on their own and
    // unmapped when freed. The C library's sliding threshold would soon take them from the
    // threads' arenas instead, which keep what is freed at their top (malloc_trim does not shrink
    // those): 24 imports left hundreds of MiB resident.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // NOLINT(concurrency-mt-unsafe): no other thread yet
    try {
        return run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        return fail(exit_status::kFailure, e.what());
    }
}
