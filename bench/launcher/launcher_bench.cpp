// Start-up of the launcher on a display: exec to the main page's first load-finished and to the
// client's first drawn screen, on a first start (nothing of an earlier one) and a warm one, the
// readiness wait inside them, and a damaged database's time to its dialog; beside them two floors:
// exec of a program that only binds and listens, awaited with the launcher's own wait for its
// "listening" line, and exec of a bare GTK window with a web view (pitchwell-webkit-floor) loading
// the same page from a pitchwell-server that was started once before the runs, to the same two
// moments, first and warm too.
//
// usage: pitchwell-bench-launcher BIN_DIR RUNS   (BIN_DIR holds pitchwell, pitchwell-server,
//        listen_floor and pitchwell-webkit-floor; DISPLAY must name a display with a window
//        manager)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "readiness.h"
#include "shell/child.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

pid_t spawn(const std::string& program, const std::string& argument,
            const std::vector<std::string>& extra_env, int stdout_fd) {
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    std::string arg0 = program, arg1 = argument;
    char* argv[] = {arg0.data(), argument.empty() ? nullptr : arg1.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Lines of a child's standard output, each read before a deadline.
class Lines {
  public:
    explicit Lines(int fd) : fd_(fd) {}
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    ~Lines() { close(fd_); }

    // The next line, or nothing once the output ends or the deadline passes.
    std::optional<std::string> next(Clock::time_point deadline) {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Reads to the end, so that a stopping child never blocks on a full pipe.
    void drain() {
        char chunk[4096];
        while (read(fd_, chunk, sizeof chunk) > 0) {
        }
    }

  private:
    int fd_;
    std::string buffer_;
};

// A program started with its standard output on a pipe, stopped with SIGTERM at the end.
struct Child {
    pid_t pid = -1;
    std::unique_ptr<Lines> lines;
    Clock::time_point start;

    static std::optional<Child> start_program(const fs::path& program, const std::string& argument,
                                              const std::vector<std::string>& env) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
        Child child;
        child.start = Clock::now();
        child.pid = spawn(program.string(), argument, env, out[1]);
        close(out[1]);
        child.lines = std::make_unique<Lines>(out[0]);
        if (child.pid < 0) return std::nullopt;
        return child;
    }

    void stop() {
        kill(pid, SIGTERM);
        lines->drain();
        waitpid(pid, nullptr, 0);
    }
};

constexpr auto kLineTimeout = std::chrono::seconds(60);

// The launcher's own figure: "N ms after exec" from `from` on.
double reported_ms(const std::string& line, std::size_t from) {
    double ms = NAN;
    if (from < line.size()) std::sscanf(line.c_str() + from, " %lf ms after exec", &ms);
    return ms;
}

struct LauncherRun {
    double loaded_ms;    // measured here, from just before the exec
    double reported_ms;  // the launcher's own "… ms after exec"
    double drawn_ms;     // the first screen drawn, measured here (NAN: never reported)
    double drawn_reported_ms;
    double readiness_ms;       // the launcher's readiness wait
    std::string acceleration;  // the launcher's choice and its reason, as logged
};

// The launcher's whole per-user state under `home`: data, logs and caches (Mesa's shader cache
// among them), so that a new `home` is a first start.
std::vector<std::string> launcher_env(const fs::path& home) {
    // Mesa makes its shader cache's last folder only.
    std::error_code ec;
    fs::create_directories(home / "cache", ec);
    return {"XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_STATE_HOME=" + (home / "state").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string()};
}

// Reads the launcher's standard output up to the first-screen line, then stops it with SIGTERM
// (its exit event kills the server).
std::optional<LauncherRun> run_launcher(const fs::path& bin, const fs::path& home) {
    auto child = Child::start_program(bin / "pitchwell", {}, launcher_env(home));
    if (!child) return std::nullopt;
    LauncherRun run{NAN, NAN, NAN, NAN, NAN, {}};
    const auto deadline = child->start + kLineTimeout;
    while (auto line = child->lines->next(deadline)) {
        if (auto at = line->find("server sidecar listening on port "); at != std::string::npos) {
            std::sscanf(line->c_str() + at, "server sidecar listening on port %*d after %lf ms",
                        &run.readiness_ms);
        }
        if (auto at = line->find("hardware acceleration "); at != std::string::npos) {
            run.acceleration = line->substr(at + 22);
        }
        if (auto at = line->find("finished loading "); at != std::string::npos) {
            run.loaded_ms = ms_between(child->start, Clock::now());
            // The figure follows the address.
            run.reported_ms = reported_ms(*line, line->find(' ', at + 17));
        }
        if (auto at = line->find("drew its first screen "); at != std::string::npos) {
            run.drawn_ms = ms_between(child->start, Clock::now());
            run.drawn_reported_ms = reported_ms(*line, at + 22);
            break;
        }
    }
    child->stop();
    if (std::isnan(run.loaded_ms)) return std::nullopt;
    return run;
}

struct DialogRun {
    double shown_ms;     // measured here, from just before the exec
    double reported_ms;  // the launcher's own "dialog … shown N ms after exec"
};

// A start on a damaged database, to its dialog, which nobody answers: the launcher is killed.
std::optional<DialogRun> run_to_dialog(const fs::path& bin, const fs::path& home) {
    auto child = Child::start_program(bin / "pitchwell", {}, launcher_env(home));
    if (!child) return std::nullopt;
    const auto deadline = child->start + kLineTimeout;
    std::optional<DialogRun> run;
    while (auto line = child->lines->next(deadline)) {
        if (auto at = line->find("\" shown "); at != std::string::npos) {
            run = DialogRun{ms_between(child->start, Clock::now()), reported_ms(*line, at + 8)};
            break;
        }
    }
    kill(child->pid, SIGKILL);
    child->lines->drain();
    waitpid(child->pid, nullptr, 0);
    return run;
}

struct WebKitFloorRun {
    double loaded_ms;
    double painted_ms;  // NAN: the page reported no first screen
};

// The floor's web view keeps its website data (the offline cache among it) under `xdg_home`, as
// the launcher's does under its data directory.
std::optional<WebKitFloorRun> run_webkit_floor(const fs::path& bin, const std::string& url,
                                               const fs::path& xdg_home) {
    std::error_code ec;
    fs::create_directories(xdg_home / "cache", ec);
    auto child = Child::start_program(bin / "pitchwell-webkit-floor", url,
                                      {"XDG_DATA_HOME=" + (xdg_home / "data").string(),
                                       "XDG_CACHE_HOME=" + (xdg_home / "cache").string()});
    if (!child) return std::nullopt;
    WebKitFloorRun run{NAN, NAN};
    const auto deadline = child->start + kLineTimeout;
    while (auto line = child->lines->next(deadline)) {
        if (*line == "loaded") run.loaded_ms = ms_between(child->start, Clock::now());
        if (*line == "painted") {
            run.painted_ms = ms_between(child->start, Clock::now());
            break;
        }
    }
    child->stop();
    if (std::isnan(run.loaded_ms)) return std::nullopt;
    return run;
}

// A program that says where it listens, as pitchwell-server does, started and awaited with the
// launcher's own wait for that line; its later output is drained so that it never stalls.
struct Listening {
    shell::ChildEvents events;
    std::optional<shell::Child> child;
    std::uint16_t port = 0;
    double listening_ms = NAN;
    std::thread drain;
    ~Listening() {
        if (child) child->kill();
        if (drain.joinable()) drain.join();
    }
};

bool start_listening(const fs::path& program,
                     const std::vector<std::pair<std::string, std::string>>& env,
                     Listening& listening) {
    shell::Command command(program);
    for (const auto& [key, value] : env) command.env(key, value);
    const auto start = Clock::now();
    auto [events, child] = command.spawn();
    listening.events = events;
    listening.child = child;
    const launcher::ServerStart wait =
        launcher::await_listening(*events, nullptr, launcher::kReadinessTimeout);
    listening.listening_ms = ms_between(start, Clock::now());
    listening.drain = std::thread([events = events] {
        while (events->recv()) {
        }
    });
    if (!wait.port) return false;
    listening.port = *wait.port;
    return true;
}

// The floor's server, started once and left running for every floor run.
bool start_server(const fs::path& bin, const fs::path& data_dir, Listening& server) {
    return start_listening(bin / "pitchwell-server",
                           {{"HOST", "127.0.0.1"},
                            {"PORT", "0"},
                            {"DATA_DIR", data_dir.string()},
                            {"DIST_DIR", PITCHWELL_DIST_DIR}},
                           server);
}

std::string url_of(const Listening& server) {
    return "http://127.0.0.1:" + std::to_string(server.port) + "/";
}

// exec of a program that only binds and listens, to its "listening" line.
std::optional<double> run_floor(const fs::path& bin) {
    Listening floor;
    if (!start_listening(bin / "listen_floor", {{"PORT", "0"}}, floor)) return std::nullopt;
    return floor.listening_ms;
}

// One row of the benchmark dashboard (scripts/bench collects them into bench/README.md's table):
// "dashboard", then benchmark, measure, figure, floor or peer, its figure, ratio, goal,
// tab-separated.
void dashboard_row(const char* measure, const std::string& figure, const char* peer,
                   const std::string& peer_figure, double ratio, const std::string& goal) {
    char ratio_text[32];
    std::snprintf(ratio_text, sizeof ratio_text, "%.2f×", ratio);
    std::printf("dashboard\tlauncher\t%s\t%s\t%s\t%s\t%s\t%s\n", measure, figure.c_str(), peer,
                peer_figure.c_str(), std::isnan(ratio) ? "" : ratio_text, goal.c_str());
}

std::string ms_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

std::string met(bool holds) { return holds ? "met" : "missed"; }

// The median of the values that were measured (NAN marks a missing one); NAN when none was.
double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A damaged database in `home`'s data directory, with one sound backup (`sound`, a database of
// the server's making) for the dialog to offer: the check of it is part of the time to the dialog.
bool damage(const fs::path& home, const fs::path& sound) {
    const fs::path data = home / "data" / "com.quillmark.pitchwell";
    std::error_code ec;
    fs::create_directories(data / "backups", ec);
    // The server runs on it: what it wrote is still in its log, which SQLite reads beside the copy.
    const fs::path backup = data / "backups" / "pitchwell-2026-12-17.db";
    fs::copy_file(sound, backup, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    fs::copy_file(sound.string() + "-wal", backup.string() + "-wal",
                  fs::copy_options::overwrite_existing, ec);
    std::FILE* damaged = std::fopen((data / "pitchwell.db").c_str(), "w");
    if (!damaged) return false;
    std::fputs("not a database\n", damaged);
    return std::fclose(damaged) == 0;
}

struct Starts {
    std::vector<double> loaded, reported, drawn, drawn_reported, readiness;
    int undrawn = 0;
    std::string acceleration;
    void add(const LauncherRun& run) {
        loaded.push_back(run.loaded_ms);
        reported.push_back(run.reported_ms);
        drawn.push_back(run.drawn_ms);
        drawn_reported.push_back(run.drawn_reported_ms);
        readiness.push_back(run.readiness_ms);
        if (std::isnan(run.drawn_ms)) ++undrawn;
        acceleration = run.acceleration;
    }
};

struct FloorStarts {
    std::vector<double> loaded, painted;
    int undrawn = 0;
    void add(const WebKitFloorRun& run) {
        loaded.push_back(run.loaded_ms);
        painted.push_back(run.painted_ms);
        if (std::isnan(run.painted_ms)) ++undrawn;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BIN_DIR RUNS\n", argv[0]);
        return 2;
    }
    const fs::path bin = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    char pattern[] = "/tmp/pitchwell-bench-XXXXXX";
    const fs::path work = mkdtemp(pattern);
    const fs::path warm_home = work / "launcher", floor_home = work / "floor";
    const fs::path damaged_home = work / "damaged";
    fs::create_directories(floor_home / "server");

    Starts first, warm;
    FloorStarts floor_first, floor_warm;
    std::vector<double> listen_floor_ms, dialog_ms, dialog_reported;
    {
        Listening server;
        if (!start_server(bin, floor_home / "server", server)) {
            std::fprintf(stderr, "the floor's pitchwell-server did not start listening\n");
            return 1;
        }
        // One start of each first, unmeasured: it creates the warm starts' data directory, the web
        // view's storage and caches, as the first start after installation does, and brings the
        // programs into the page cache.
        if (!run_launcher(bin, warm_home) || !run_webkit_floor(bin, url_of(server), floor_home) ||
            !damage(damaged_home, floor_home / "server" / "pitchwell.db")) {
            std::fprintf(stderr, "the launcher or the WebKitGTK floor did not load its page\n");
            return 1;
        }
        for (int i = 0; i < runs; ++i) {
            // First starts: nothing of an earlier start, no data, no caches, no shaders.
            const fs::path fresh = work / ("first-" + std::to_string(i));
            const auto first_run = run_launcher(bin, fresh / "launcher");
            const auto floor_first_run = run_webkit_floor(bin, url_of(server), fresh / "floor");
            const auto warm_run = run_launcher(bin, warm_home);
            const auto floor_warm_run = run_webkit_floor(bin, url_of(server), floor_home);
            const auto listen = run_floor(bin);
            const auto dialog = run_to_dialog(bin, damaged_home);
            if (!first_run || !floor_first_run || !warm_run || !floor_warm_run || !listen ||
                !dialog) {
                std::fprintf(stderr, "run %d failed\n", i + 1);
                return 1;
            }
            fs::remove_all(fresh);
            first.add(*first_run);
            warm.add(*warm_run);
            floor_first.add(*floor_first_run);
            floor_warm.add(*floor_warm_run);
            listen_floor_ms.push_back(*listen);
            dialog_ms.push_back(dialog->shown_ms);
            dialog_reported.push_back(dialog->reported_ms);
        }
    }
    fs::remove_all(work);

    std::printf("launcher start-up, median of %d runs (warm: after one unmeasured start of each)\n",
                runs);
    std::printf("  the launcher's web view: hardware acceleration %s\n", warm.acceleration.c_str());
    const auto report = [](const char* what, const Starts& launcher, const FloorStarts& floor) {
        std::printf("  %s start\n", what);
        std::printf("    exec -> main page loaded            %7.1f ms  (own log line: %.0f ms)\n",
                    median(launcher.loaded), median(launcher.reported));
        std::printf("    exec -> first screen drawn          %7.1f ms  (own log line: %.0f ms)\n",
                    median(launcher.drawn), median(launcher.drawn_reported));
        std::printf("    WebKitGTK floor: page loaded        %7.1f ms\n", median(floor.loaded));
        std::printf("    WebKitGTK floor: first screen drawn %7.1f ms\n", median(floor.painted));
        std::printf("    first screen / floor                %7.2fx\n",
                    median(launcher.drawn) / median(floor.painted));
        if (launcher.undrawn + floor.undrawn > 0) {
            std::printf("    no first screen reported in %d launcher and %d floor runs\n",
                        launcher.undrawn, floor.undrawn);
        }
    };
    report("first", first, floor_first);
    report("warm", warm, floor_warm);
    std::printf("  readiness wait (real server)          %7.1f ms\n", median(warm.readiness));
    std::printf("  floor: exec -> listening (same wait)  %7.1f ms\n", median(listen_floor_ms));
    std::printf("  damaged database: exec -> dialog      %7.1f ms  (own log line: %.0f ms)\n",
                median(dialog_ms), median(dialog_reported));

    const std::string acceleration = "acceleration " + warm.acceleration;
    const double first_ratio = median(first.drawn) / median(floor_first.painted);
    const double warm_ratio = median(warm.drawn) / median(floor_warm.painted);
    const double page_ratio = median(warm.loaded) / median(floor_warm.loaded);
    const std::string first_measure =
        "first start: exec → first screen drawn (" + acceleration + ")";
    const std::string warm_measure = "warm start: exec → first screen drawn (" + acceleration + ")";
    dashboard_row(first_measure.c_str(), ms_text(median(first.drawn)),
                  "WebKitGTK floor, first start: exec → first screen drawn",
                  ms_text(median(floor_first.painted)), first_ratio,
                  "≤ 0.6×: " + met(first_ratio <= 0.6));
    dashboard_row(warm_measure.c_str(), ms_text(median(warm.drawn)),
                  "WebKitGTK floor, warm start: exec → first screen drawn",
                  ms_text(median(floor_warm.painted)), warm_ratio,
                  "≤ 0.85×: " + met(warm_ratio <= 0.85));
    dashboard_row("warm start: exec → main page loaded", ms_text(median(warm.loaded)),
                  "WebKitGTK floor, warm start: exec → page loaded",
                  ms_text(median(floor_warm.loaded)), page_ratio,
                  "≤ 1.15×: " + met(page_ratio <= 1.15));
    dashboard_row("readiness wait, real server", ms_text(median(warm.readiness)),
                  "listen_floor: exec → listening, same wait", ms_text(median(listen_floor_ms)),
                  median(warm.readiness) / median(listen_floor_ms), "");
    // The error is shown at once: no later than a plain window shows its page.
    const double dialog_ratio = median(dialog_ms) / median(floor_warm.loaded);
    dashboard_row("damaged database: exec → start-up error dialog", ms_text(median(dialog_ms)),
                  "WebKitGTK floor, warm start: exec → page loaded",
                  ms_text(median(floor_warm.loaded)), dialog_ratio,
                  "≤ 1×: " + met(dialog_ratio <= 1));
    return 0;
}
