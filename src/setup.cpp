#include "setup.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bundle.h"
#include "fatal.h"
#include "launch_env.h"
#include "port.h"
#include "relay.h"
#include "server_process.h"
#include "shell/instance.h"
#include "shell/log.h"
#include "shell/paths.h"

namespace app_lib {

namespace {

namespace fs = std::filesystem;

fs::path data_dir() {
    fs::path dir = fatal_step("failed to resolve app data dir",
                              [] { return shell::paths::app_data_dir(bundle::kIdentifier); });
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The path says which of its parents is in the way.
    if (ec) fatal("failed to create app data dir", dir.string() + ": " + ec.message());
    return dir;
}

fs::path resource_dir() {
    return fatal_step("failed to resolve resource dir", [] {
        return shell::paths::resource_dir("pitchwell", PITCHWELL_SOURCE_RESOURCES);
    });
}

shell::Command server_command(std::uint16_t port, const fs::path& data, const fs::path& resources) {
    shell::Command command = fatal_step("failed to create sidecar command",
                                        [] { return shell::Command::sidecar(kServerProgram); });
    for (auto& [key, value] : launch_env(port, data, resources,
                                         session_secret(std::getenv("PITCHWELL_SESSION_SECRET")))) {
        command.env(std::move(key), std::move(value));
    }
    return command;
}

void await_server(std::uint16_t port) {
    const auto started = std::chrono::steady_clock::now();
    const ServerWait wait = wait_for_server(port, kReadinessTimeout);
    if (!wait) fatal("server sidecar did not start listening in time");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    shell::log(kLogTarget, shell::Level::Info,
               "server sidecar listening on port " + std::to_string(port) + " after " +
                   std::to_string(waited.count()) + " ms (" + std::to_string(wait.attempts) +
                   " connection attempts)");
}

void open_main_window(shell::App& app, std::uint16_t port, const fs::path& data,
                      ServerProcess& slot) {
    const shell::WindowConfig config{
        .label = std::string(kMainWindowLabel),
        .url = fatal_step(kCannotFail,
                          [port] { return shell::Url::parse(main_window_address(port)); }),
        .title = std::string(kMainWindowTitle),
        .width = kMainWindowWidth,
        .height = kMainWindowHeight,
        .devtools = devtools_enabled(std::getenv("PITCHWELL_DEVTOOLS")),
        .microphone_choice_file = data / "microphone-choice",
        // Tests only: WebKit's fake devices give a stream without a sound card.
        .mock_capture_devices = mock_capture_enabled(std::getenv("PITCHWELL_TEST_MOCK_CAPTURE")),
    };
    shell::Window* window =
        fatal_step("failed to create main window", [&] { return &app.create_window(config); });
    window->on_event([&slot](shell::WindowEvent event) { on_window_event(slot, event); });
}

// Without a session bus the lock and socket sit where only this user reaches them: the runtime
// directory, else the data directory.
fs::path instance_dir(const fs::path& data) {
    return shell::paths::app_runtime_dir(bundle::kIdentifier).value_or(data);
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
    const std::uint16_t port = choose_port(data);
    const shell::Command command = server_command(port, data, resources);

    auto [events, child] =
        fatal_step("failed to spawn server sidecar", [&] { return command.spawn(); });
    auto& slot = app.state<ServerProcess>();
    store_server(slot, child);
    try {
        app.runtime().spawn(
            [events = events, logger = shell::logger()] { relay_output(events, *logger); });
        await_server(port);
        open_main_window(app, port, data, slot);
    } catch (...) {
        // No orphan server: whatever fails after the spawn takes the server down with it.
        stop_server(slot);
        throw;
    }
}

}  // namespace app_lib
