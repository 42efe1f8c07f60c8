// Start-up of the launcher on a display: exec to the main page's first load-finished, the readiness
// wait inside it, and beside them the floor: exec of a program that only binds and listens,
// awaited with the same wait_for_server.
//
// usage: pitchwell-bench-launcher BIN_DIR RUNS   (BIN_DIR holds pitchwell, pitchwell-server and
//        listen_floor; DISPLAY must name a display with a window manager)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "port.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

pid_t spawn(const std::string& program, const std::vector<std::string>& extra_env, int stdout_fd) {
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct LauncherRun {
    double loaded_ms;        // measured here, from just before the exec
    double reported_ms;      // the launcher's own "… ms after exec"
    double readiness_ms;     // the launcher's readiness wait
    int readiness_attempts;  // its connection attempts
};

// Reads the launcher's standard output up to the load-finished line, then stops it with SIGTERM
// (its exit event kills the server).
std::optional<LauncherRun> run_launcher(const fs::path& bin, const fs::path& data_home) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const auto start = Clock::now();
    const pid_t pid =
        spawn((bin / "pitchwell").string(), {"XDG_DATA_HOME=" + data_home.string()}, out[1]);
    close(out[1]);
    if (pid < 0) return std::nullopt;
    FILE* lines = fdopen(out[0], "r");
    LauncherRun run{};
    bool loaded = false;
    char buffer[4096];
    while (!loaded && std::fgets(buffer, sizeof buffer, lines)) {
        const std::string line = buffer;
        if (auto at = line.find("server sidecar listening on port "); at != std::string::npos) {
            std::sscanf(line.c_str() + at, "server sidecar listening on port %*d after %lf ms (%d",
                        &run.readiness_ms, &run.readiness_attempts);
        }
        if (auto at = line.find("finished loading "); at != std::string::npos) {
            run.loaded_ms = ms_between(start, Clock::now());
            std::sscanf(line.c_str() + line.find(' ', at + 17), " %lf ms after exec",
                        &run.reported_ms);
            loaded = true;
        }
    }
    kill(pid, SIGTERM);
    // Drain what is left so the launcher never blocks on a full pipe while it stops.
    while (std::fgets(buffer, sizeof buffer, lines)) {
    }
    std::fclose(lines);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!loaded) return std::nullopt;
    return run;
}

struct FloorRun {
    double listening_ms;
    int attempts;
};

std::optional<FloorRun> run_floor(const fs::path& bin) {
    const std::uint16_t port = app_lib::find_free_port();
    // Its "listening" line is not part of the figures.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto start = Clock::now();
    const pid_t pid =
        spawn((bin / "listen_floor").string(), {"PORT=" + std::to_string(port)}, quiet);
    close(quiet);
    if (pid < 0) return std::nullopt;
    const app_lib::ServerWait wait = app_lib::wait_for_server(port, app_lib::kReadinessTimeout);
    const double ms = ms_between(start, Clock::now());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!wait) return std::nullopt;
    return FloorRun{ms, wait.attempts};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BIN_DIR RUNS\n", argv[0]);
        return 2;
    }
    const fs::path bin = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    char pattern[] = "/tmp/pitchwell-bench-XXXXXX";
    const fs::path data_home = mkdtemp(pattern);

    // One start first, unmeasured: it creates the data directory and the web view's storage, as the
    // first start after installation does.
    if (!run_launcher(bin, data_home)) {
        std::fprintf(stderr, "the launcher did not load its page\n");
        return 1;
    }
    std::vector<double> loaded, reported, readiness, attempts, floor_ms, floor_attempts;
    for (int i = 0; i < runs; ++i) {
        const auto run = run_launcher(bin, data_home);
        const auto floor = run_floor(bin);
        if (!run || !floor) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        loaded.push_back(run->loaded_ms);
        reported.push_back(run->reported_ms);
        readiness.push_back(run->readiness_ms);
        attempts.push_back(run->readiness_attempts);
        floor_ms.push_back(floor->listening_ms);
        floor_attempts.push_back(floor->attempts);
    }
    fs::remove_all(data_home);

    std::printf("launcher start-up, median of %d runs (after one unmeasured first start)\n", runs);
    std::printf("  exec -> main page loaded         %7.1f ms  (launcher's own log line: %.0f ms)\n",
                median(loaded), median(reported));
    std::printf("  readiness wait (real server)     %7.1f ms  %.0f connection attempts\n",
                median(readiness), median(attempts));
    std::printf("  floor: exec -> listening (wait)  %7.1f ms  %.0f connection attempts\n",
                median(floor_ms), median(floor_attempts));
    std::printf("  page loaded / floor              %7.1fx\n", median(loaded) / median(floor_ms));
    return 0;
}
