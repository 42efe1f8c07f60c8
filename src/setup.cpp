#include "setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bundle.h"
#include "common/errno_text.h"
#include "database_recovery.h"
#include "fatal.h"
#include "gpu.h"
#include "launch_env.h"
#include "port.h"
#include "readiness.h"
#include "relay.h"
#include "server_failure.h"
#include "server_process.h"
#include "shell/dialog.h"
#include "shell/instance.h"
#include "shell/log.h"
#include "shell/paths.h"

namespace pitchwell::launcher {

namespace {

namespace fs = std::filesystem;

fs::path data_dir() {
    fs::path dir = fatal_step("failed to resolve app data dir",
                              [] { return shell::paths::app_data_dir(bundle::kIdentifier); });
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    // Private when made here (the server warns about one open to others, and leaves it so).
    if (!ec && ::mkdir(dir.c_str(), 0700) != 0) {
        const int error = errno;
        if (error != EEXIST) {
            ec.assign(error, std::generic_category());
        } else if (!fs::is_directory(dir, ec) && !ec) {
            ec = std::make_error_code(std::errc::not_a_directory);
        }
    }
    // The path says which of its parents is in the way.
    if (ec) fatal("failed to create app data dir", dir.string() + ": " + ec.message());
    // The kernel's verdict for this process, a read-only mount included.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        fatal("app data dir is not writable", dir.string() + ": " + errno_text(errno) +
                                                  " (make it writable, or set XDG_DATA_HOME to "
                                                  "a directory of yours)");
    }
    return dir;
}

fs::path resource_dir() {
    return fatal_step("failed to resolve resource dir", [] {
        return shell::paths::resource_dir("pitchwell", PITCHWELL_SOURCE_RESOURCES);
    });
}

// The server on `port`, 0 for any free one.
shell::Command server_command(std::uint16_t port, const fs::path& data, const fs::path& resources) {
    shell::Command command = fatal_step("failed to create sidecar command",
                                        [] { return shell::Command::sidecar(kServerProgram); });
    for (auto& [key, value] : launch_env(port, data, resources,
                                         session_secret(std::getenv("PITCHWELL_SESSION_SECRET")))) {
        command.env(std::move(key), std::move(value));
    }
    return command;
}

struct Attempt {
    ServerStart start;
    shell::ChildEvents events;
    // Why the server ended before it listened.
    std::optional<ServerFailure> failure() const {
        if (start.port || !start.ended) return std::nullopt;
        return server_failure(start.errors, start.ended);
    }
};

// A server spawned, held in the slot and awaited; one that did not listen is gone again.
Attempt spawn_and_await(ServerProcess& slot, const shell::Command& command) {
    auto [events, child] =
        fatal_step("failed to spawn server sidecar", [&] { return command.spawn(); });
    store_server(slot, child);
    Attempt attempt{await_listening(*events, shell::logger(), kReadinessTimeout), events};
    if (!attempt.start.port) stop_server(slot);
    return attempt;
}

// The damaged database put before the user with the ways out; returns once one was taken, for
// the server to start again.
void recover_database(const shell::Command& server, const fs::path& data,
                      const std::string& reason) {
    const std::string problem = "the database in " + data.string() + " is damaged: " + reason;
    shell::log(kLogTarget, shell::Level::Error, problem);
    (void)std::fprintf(stderr, "%s\n", problem.c_str());
    const DatabaseRecovery recovery(server, data);
    const std::optional<Backup> backup = recovery.newest_sound_backup();
    std::vector<std::string> buttons;
    std::string details = "The server says: " + reason + "\n\n";
    if (backup) {
        buttons.push_back("Restore the backup of " + date_text(backup->date));
        details += "The newest backup that passes its check is of " + date_text(backup->date) +
                   ": the answers of later days are not in it. ";
    } else {
        details += "There is no backup that passes its check. ";
    }
    buttons.emplace_back("Start with an empty database");
    buttons.emplace_back("Quit");
    details += "The damaged file is kept in " + data.string() + " either way.";
    const std::string product(bundle::kProductName);
    const auto choice = shell::ask(
        {product + " cannot start", product + "\u2019s database is damaged", details}, buttons);
    if (!choice || *choice + 1 == buttons.size()) throw shell::Declined(problem);
    if (backup && *choice == 0) {
        fatal_step("failed to restore the backup", [&] { recovery.restore(*backup); });
        shell::log(kLogTarget, shell::Level::Info,
                   "restored the backup " + backup->name + " in place of the damaged database");
        return;
    }
    const fs::path aside = fatal_step("failed to move the damaged database aside", [&] {
        return recovery.keep_aside(std::chrono::system_clock::now());
    });
    shell::log(
        kLogTarget, shell::Level::Info,
        "the damaged database is kept as " + aside.string() + "; starting with an empty one");
}

// The server started and listening, held in the slot with its output relayed; returns its port.
// Only the child's own "listening" line tells the port: a listener of another process on the
// remembered one is never talked to. A child that ends before it listens is noticed at once.
std::uint16_t start_server(shell::App& app, const fs::path& data, const fs::path& resources) {
    auto& slot = app.state<ServerProcess>();
    for (;;) {
        const std::optional<std::uint16_t> remembered = remembered_port(data);
        Attempt attempt =
            spawn_and_await(slot, server_command(remembered.value_or(0), data, resources));
        auto failure = attempt.failure();
        if (failure && remembered && failure->kind != ServerFailure::Kind::DamagedDatabase) {
            shell::log(kLogTarget, shell::Level::Warn,
                       "the server could not listen on port " + std::to_string(*remembered) +
                           ", the last start's (" + failure->reason + "): trying a free one");
            attempt = spawn_and_await(slot, server_command(0, data, resources));
            failure = attempt.failure();
        }
        if (const auto port = attempt.start.port) {
            shell::log(kLogTarget, shell::Level::Info,
                       "server sidecar listening on port " + std::to_string(*port) + " after " +
                           std::to_string(attempt.start.waited.count()) + " ms");
            remember_port(data, *port);
            app.runtime().spawn([events = attempt.events, logger = shell::logger()] {
                relay_output(events, *logger);
            });
            return *port;
        }
        if (!failure) fatal("server sidecar did not start listening in time");
        if (failure->kind != ServerFailure::Kind::DamagedDatabase) {
            fatal("server sidecar ended before it listened", failure->reason);
        }
        recover_database(server_command(0, data, resources), data, failure->reason);
    }
}

// The web view's acceleration, as run() chose it; logged with its reason.
bool hardware_acceleration(const GpuChoice& choice) {
    const char* how = !choice.acceleration  ? "off"
                      : choice.cpu_painting ? "on, painting on the processor"
                                            : "left to WebKit";
    shell::log(kLogTarget, shell::Level::Info,
               std::string("hardware acceleration ") + how + ": " + choice.reason);
    if (const char* painting = std::getenv(kCpuPaintingVariable)) {
        shell::log(kLogTarget, shell::Level::Info,
                   std::string("painting: ") + kCpuPaintingVariable + "=" + painting);
    }
    return choice.acceleration;
}

void open_main_window(shell::App& app, std::uint16_t port, const fs::path& data,
                      ServerProcess& slot) {
    // Set by run() for the processes WebKit starts.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    shell::log(kLogTarget, shell::Level::Info,
               std::string("web process allocator: GLIBC_TUNABLES=") + (tunables ? tunables : ""));
    const shell::WindowConfig config{
        .label = std::string(kMainWindowLabel),
        .url = fatal_step(kCannotFail,
                          [port] { return shell::Url::parse(main_window_address(port)); }),
        .title = std::string(kMainWindowTitle),
        .width = kMainWindowWidth,
        .height = kMainWindowHeight,
        .devtools = devtools_enabled(std::getenv("PITCHWELL_DEVTOOLS")),
        .hardware_acceleration = hardware_acceleration(app.state<GpuChoice>()),
        .microphone_choice_file = data / "microphone-choice",
        // Tests only: WebKit's fake devices give a stream without a sound card.
        .mock_capture_devices = mock_capture_enabled(std::getenv("PITCHWELL_TEST_MOCK_CAPTURE")),
    };
    shell::Window* window =
        fatal_step("failed to create main window", [&] { return &app.create_window(config); });
    window->on_event([&slot](shell::WindowEvent event) { on_window_event(slot, event); });
}

// Without a session bus the lock and socket sit where only this user reaches them: the runtime
// directory while it is this user's alone (another user's lock there would make every start say
// "already running") and holds the socket's whole path, else the data directory.
fs::path instance_dir(const fs::path& data) {
    const std::optional<fs::path> runtime = shell::paths::app_runtime_dir(bundle::kIdentifier);
    if (!runtime) return data;
    std::string problem = shell::paths::private_dir_problem(runtime->parent_path());
    if (problem.empty()) problem = shell::paths::private_dir_problem(*runtime);
    const std::string socket = shell::Instance::socket_in(*runtime).string();
    if (problem.empty() && socket.size() > shell::kMaxSocketPath) {
        problem = "the socket path " + socket + " is longer than " +
                  std::to_string(shell::kMaxSocketPath) + " bytes";
    }
    if (problem.empty()) return *runtime;
    shell::log(
        kLogTarget, shell::Level::Warn,
        "the instance lock is kept in the data directory, not the runtime directory: " + problem);
    return data;
}

// True when this start is the one instance; a second start has asked the first to present its
// window and goes no further: no server, no new port.
bool claim_instance(shell::App& app, const fs::path& data) {
    const shell::Instance* instance = fatal_step(
        "Pitchwell seems to be running already but does not answer (end it, then start again)",
        [&] { return &app.claim_instance(instance_dir(data)); });
    if (!instance->primary()) {
        shell::log(kLogTarget, shell::Level::Info,
                   std::string(bundle::kProductName) +
                       " is already running: its window was brought to the front (through " +
                       instance->route() + ")");
        return false;
    }
    if (instance->route().empty()) {
        shell::log(kLogTarget, shell::Level::Warn,
                   "a second start will open a second window: " + instance->socket_problem());
        return true;
    }
    if (!instance->socket_problem().empty()) {
        shell::log(
            kLogTarget, shell::Level::Warn,
            "starts without a session bus will not find this one: " + instance->socket_problem());
    }
    shell::log(kLogTarget, shell::Level::Info, "single instance through " + instance->route());
    return true;
}

void install_logging() {
    try {
        shell::install_logger(std::make_unique<shell::Logger>(
            shell::Level::Info, shell::paths::app_log_dir(bundle::kIdentifier) / kLogFileName,
            true));
    } catch (const std::exception& e) {
        // Returned to the shell rather than fatal: it reports it as a failed set-up.
        throw shell::SetupError(e.what());
    }
}

}  // namespace

std::string main_window_address(std::uint16_t port) {
    return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(port) + "/";
}

bool devtools_enabled(const char* setting) { return setting && std::string_view(setting) == "1"; }

bool mock_capture_enabled(const char* setting) {
    return setting && std::string_view(setting) == "1";
}

void setup(shell::App& app) {
    install_logging();
    shell::log(
        kLogTarget, shell::Level::Info,
        std::string(bundle::kProductName) + " " + std::string(bundle::kVersion) + " starting");
    const fs::path data = data_dir();
    if (!claim_instance(app, data)) {
        app.exit();
        return;
    }
    const fs::path resources = resource_dir();
    auto& slot = app.state<ServerProcess>();
    try {
        open_main_window(app, start_server(app, data, resources), data, slot);
    } catch (...) {
        // No orphan server: whatever fails after the spawn takes the server down with it.
        stop_server(slot);
        throw;
    }
}

}  // namespace pitchwell::launcher
