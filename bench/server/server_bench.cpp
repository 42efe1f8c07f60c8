// pitchwell-server benchmarks; bench/README.md describes the method and keeps the figures.
//  1. start to "listening", against a program that only binds and listens (median of 20)
//  2. GET /api/results latency with 1 000, 100 000 and 1 000 000 answers of one user
//  3. POST /api/results from 8 concurrent keep-alive clients
//  4. peak resident memory of the server
//  5. under abuse: the session check with 200 keep-alive connections and under a failed log-in
//     flood (beside the unloaded figure), new clients served under an idle-connection flood,
//     and peak memory under endless chunk extensions
//  6. GET /api/results/daily and /api/results/confusion beside GET /api/results on a year of
//     practice (1 000 000 answers)
//  7. import and export of 100 000 answers; the export of a year of practice and its peak memory
//  8. parsing a 10 MiB body of [{},{},…], against the JSON library's own parser
//  9. an import's peak memory (10 MiB files of nested rows and of answers) and what stays resident
// 10. the write-ahead log, descriptors and memory under 50 slow export readers while answers are
//     posted

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/database.h"
#include "api/export.h"
#include "api/json_reading.h"
#include "api/results_file.h"
#include "api/timestamp.h"
#include "http_client.h"
#include "seed.h"
#include "server_process.h"

namespace fs = std::filesystem;
using namespace pitchwell::testkit;
using Clock = std::chrono::steady_clock;

namespace {

// bench_start does one round more than this and drops the first, so each of the three starts keeps
// 20 figures. The same count is used for opening the database in process.
constexpr int kStartRuns = 20;
// The smallest size must stay first: bench_reads posts it over HTTP, copies its database for the
// others and divides the last size's figures by the first's. The labels printed there spell out 1
// 000 and 1 000 000, so they have to change along with these values.
constexpr std::int64_t kReadSizes[] = {1000, 100000, 1000000};
// Rounds sent before any figure is kept, in bench_reads and bench_daily alike. It must stay above
// 0, as bench_daily parses the answers for their sizes in round 0.
constexpr int kReadWarmup = 100;
// With 3000 samples the 99th percentile is the one at index 2969 after sorting, so 30 slower ones
// lie above it and a single outlier cannot set it.
constexpr int kReadSamples = 3000;
// The dashboard row of bench_writes says "8 clients" in plain text, so a change here needs one
// there.
constexpr int kWriters = 8;
constexpr int kPostsPerWriter = 250;
constexpr std::int64_t kPracticeAnswers = 1000000;
// bench_import's dashboard rows name this size in words, and its document has to stay within the
// 10 MiB that an import may be.
constexpr std::int64_t kImportAnswers = 100000;
// The username must equal the "bench" that is handed to seed_answers and seed_practice, since
// those find the user by name in the database that this account was registered in.
const nlohmann::json kAccount{{"username", "bench"}, {"password", "bench-password"}};

// The clock is the steady one, so a change of the system's time during a run cannot distort a
// figure. The result keeps fractions of a millisecond.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, as sorting would otherwise disturb the caller's order. It picks the nearest
// sample and does not interpolate: for 3000 values and p = 0.99 the index is 0.99 × 2999 + 0.5 =
// 2969.51, cut to 2969. `p` runs from 0 to 1, and `values` must not be empty, because size() - 1
// would wrap around.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// Time from spawning `program` to reading its "listening on" line; the program is then killed.
double time_to_listening(const std::string& program, const std::vector<std::string>& env) {
    int out[2];
    // Both ends close on exec, so the child keeps just the copy that adddup2 makes as its standard
    // output. A stray write end in the child would be harmless to it but would blur when the pipe
    // counts as closed.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // posix_spawn wants pointers to writable text, hence the copy. `envp` points into these
    // strings, so `env_text` may not change or go away before the spawn. The child gets these
    // entries alone and nothing of this process's own environment.
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};

    // Started before the spawn, so creating the process and loading the program count towards the
    // figure.
    const auto start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    ::close(out[1]);
    // This process's write end is closed by now. A program that exits without printing a line
    // therefore gives end of file in the loop below instead of blocking it for good.
    std::string text;
    char buffer[256];
    ssize_t n;
    // The line may arrive in pieces, so reading goes on until a newline has come or the pipe has
    // ended.
    while (text.find('\n') == std::string::npos &&
           (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Taken before the kill and the wait, whose time is no part of a start.
    const double elapsed = ms_since(start);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    posix_spawn_file_actions_destroy(&actions);
    // Checked after the child has been killed and reaped and the pipe closed, so a failed start
    // leaves neither behind when it throws.
    if (text.find("listening on") == std::string::npos) {
        throw std::runtime_error(program + " did not listen: " + text);
    }
    return elapsed;
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// One row of the benchmark dashboard (scripts/bench collects them into bench/README.md's table):
// "dashboard", then benchmark, measure, figure, floor or peer, its figure, ratio, goal,
// tab-separated; a goal is followed by whether it was met.
void dashboard_row(const std::string& measure, const std::string& figure,
                   const std::string& peer = "", const std::string& peer_figure = "",
                   double ratio = NAN, const std::string& goal = "", bool met = true) {
    // NAN stands for "no ratio" and leaves the column empty. The columns are still all printed, so
    // the tabs keep each figure in its place.
    char ratio_text[32] = "";
    if (!std::isnan(ratio)) std::snprintf(ratio_text, sizeof ratio_text, "%.2f×", ratio);
    // Without a goal `met` is ignored and the column stays empty. A goal of "< 2×" with `met`
    // false becomes "< 2×: missed".
    const std::string judged = goal.empty() ? "" : goal + (met ? ": met" : ": missed");
    std::printf("dashboard\tserver\t%s\t%s\t%s\t%s\t%s\t%s\n", measure.c_str(), figure.c_str(),
                peer.c_str(), peer_figure.c_str(), ratio_text, judged.c_str());
}

// `format` must hold exactly one conversion for a double. Text around it is kept, which
// bench_writes uses to append ", p99 … ms" to another figure. Results longer than 63 characters
// are cut.
std::string figure(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Each round starts the bare listener, the server on a new directory and the server on the kept
// one, one after the other. A change in the machine's load during the run thus falls on all three
// rather than on one series.
void bench_start(const fs::path& dist) {
    std::vector<double> floor, fresh, restart;
    // Lives outside the loop so that the rounds after the first find a database already there, and
    // so that the in-process opening below works on the same one.
    TempDir kept("pitchwell-bench-kept");
    const std::string base = "PORT=0";
    const std::string dist_env = "DIST_DIR=" + dist.string();
    // Round 0 is not counted: it brings the programs into the page cache, as for any start after
    // the first, and makes the kept data directory's database.
    for (int i = 0; i <= kStartRuns; ++i) {
        const double f = time_to_listening(PITCHWELL_LISTEN_FLOOR, {base});
        // Made anew in each round, so the server has to create its database every time this start
        // is measured.
        TempDir data("pitchwell-bench-start");
        const double n = time_to_listening(server_binary(),
                                           {base, dist_env, "DATA_DIR=" + data.path().string()});
        const double r = time_to_listening(server_binary(),
                                           {base, dist_env, "DATA_DIR=" + kept.path().string()});
        if (i == 0) continue;
        floor.push_back(f);
        fresh.push_back(n);
        restart.push_back(r);
    }
    // The database step alone, in this process: the share of the start that is not HTTP.
    std::vector<double> open_database;
    // By now every server started on `kept` has been killed and waited for, so this process has
    // the database to itself.
    for (int i = 0; i < kStartRuns; ++i) {
        const auto start = Clock::now();
        pitchwell::Api api(kept.path(), "bench-secret");
        // The figure is taken while `api` still exists. Its destructor runs at the end of the
        // iteration, so closing the database is not counted.
        open_database.push_back(ms_since(start));
    }
    // The floor's median is the divisor of both ratios. With a floor of 3 ms, an existing
    // directory at 5.7 ms gives 1.90× and meets the goal, and one at 6 ms misses it, since the
    // comparison is strict.
    const double f = median(floor);
    std::printf("start to listening, median of %d runs:\n", kStartRuns);
    std::printf("  floor (bind + listen only)      %7.2f ms\n", f);
    std::printf("  pitchwell-server, new data dir  %7.2f ms  (%.2fx floor)\n", median(fresh),
                median(fresh) / f);
    std::printf("  pitchwell-server, existing data %7.2f ms  (%.2fx floor)\n", median(restart),
                median(restart) / f);
    std::printf("    of which opening the database %7.2f ms\n", median(open_database));
    const std::string floor_text = figure("%.2f ms", f);
    // Only the start on existing data has a goal. The row for a new directory below is given
    // without one and so shows no verdict.
    dashboard_row("start → listening, existing data dir", figure("%.2f ms", median(restart)),
                  "listen_floor", floor_text, median(restart) / f, "< 2×", median(restart) < 2 * f);
    dashboard_row("start → listening, new data dir", figure("%.2f ms", median(fresh)),
                  "listen_floor", floor_text, median(fresh) / f);
}

// Reads the kernel's high-water mark of resident memory. It has to be called while the process
// runs, which is why the callers ask before stop(). The result is -1 when the status file or the
// field is not there.
long peak_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // std::stol skips the blanks after the colon and stops at the unit, so "VmHWM:     20480
        // kB" gives 20480.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Gives the servers the same session secret as the Api objects that bench_start and bench_import
// make in this process.
ServerOptions options_for(const fs::path& data, const fs::path& dist) {
    ServerOptions options;
    options.data_dir = data;
    options.dist_dir = dist;
    options.env = {{"SESSION_SECRET", "bench-secret"}};
    return options;
}

// A GET of a download as HTTP/1.0, whose body ends with the connection (so its size is the file's,
// without chunk lines), with the session of `http`; gives the body.
std::string download(const ServerProcess& server, const HttpClient& http,
                     const std::string& target) {
    // A raw connection is used instead of `http` because the end of the body is the end of the
    // connection here. The keep-alive connection of `http` stays usable for later requests.
    RawConnection raw(server.port());
    raw.send("GET " + target + " HTTP/1.0\r\nHost: " + server.host() +
             "\r\nCookie: pitchwell_session=" + http.session_cookie().value_or("") + "\r\n\r\n");
    // Five minutes is the limit for the whole read, chosen per call. The full file is held in this
    // process, so it does not add to the server's memory figures.
    std::string answer = raw.read_until_closed(std::chrono::minutes(5));
    // The first blank line ends the headers. Later ones belong to the body and are left alone.
    const std::size_t body = answer.find("\r\n\r\n");
    // The check for npos comes before the body is cut out, as npos + 4 would wrap to a small
    // offset and return headers as if they were the file. The message keeps 200 characters so that
    // a large answer does not flood the terminal.
    if (!answer.starts_with("HTTP/1.0 200 ") || body == std::string::npos) {
        throw std::runtime_error("download of " + target + " failed: " + answer.substr(0, 200));
    }
    return answer.substr(body + 4);
}

// The times the server logged for requests whose log line starts with `prefix`.
std::vector<double> server_times(const ServerProcess& server, const std::string& prefix) {
    // The times come back in the order of the log, which bench_reads and bench_import rely on to
    // pick out their own requests.
    std::vector<double> times;
    std::istringstream lines(server.output());
    std::string line;
    while (std::getline(lines, line)) {
        // The number is read from just behind the prefix, so the prefix has to reach up to it. Its
        // status and blanks also keep routes apart: "GET /api/results 200 " does not match a line
        // for /api/results/daily, where a slash follows "results".
        if (line.rfind(prefix, 0) == 0) times.push_back(std::stod(line.substr(prefix.size())));
    }
    return times;
}

// Waits for the backup a server makes after its start, so that its copy does not fall among the
// measured requests.
void wait_for_backup(const fs::path& data) {
    // Looks every 100 ms for up to two minutes, and throws after that so that a run does not go on
    // with the copy still to come.
    const auto until = Clock::now() + std::chrono::minutes(2);
    while (Clock::now() < until) {
        // With the error code, a "backups" directory that does not exist yet gives an empty
        // iteration instead of an exception, and the loop simply looks again.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data / "backups", ec)) {
            if (entry.path().extension() == ".db") return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("no backup in " + data.string());
}

// One history size under test: its own data directory, server and keep-alive client.
struct ReadTarget {
    std::int64_t answers;
    // Declared before `server` and `http` on purpose. Members are destroyed in reverse order, so
    // the client goes first, then the server, and the directory last, when nothing uses it any
    // more.
    TempDir data{"pitchwell-bench-reads"};
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<HttpClient> http;
    std::vector<double> samples;
};

// The report's total of answers: a check that the seeded rows are counted.
std::int64_t counted_answers(HttpClient& http) {
    // This is a request of its own and adds a line to the server's log, so callers that count log
    // lines have to read the log first.
    const auto answer = http.get("/api/results");
    if (answer.status != 200) throw std::runtime_error("report failed: " + answer.body);
    const auto report = answer.json();
    std::int64_t counted = 0;
    for (const auto& mode : report["summaryByMode"]) {
        // A mode without "exercises" adds 0. The 64-bit default also makes value() return a 64-bit
        // number, so the sum is not narrowed.
        counted += mode.value("exercises", std::int64_t{0});
    }
    return counted;
}

// Every size is served by its own server at the same time, and the requests go to them in turn
// (each round starting with the next size), so a load on the machine falls on all sizes alike
// instead of on whichever size happened to be measured at the time.
long bench_reads(const fs::path& dist) {
    // Works in stages whose order matters: the smallest history is posted through a real server,
    // its database is copied and seeded for the larger sizes, then all servers start, and the
    // first timed request goes out after every one of them has made its backup.
    std::vector<std::unique_ptr<ReadTarget>> targets;
    for (std::int64_t answers : kReadSizes) {
        targets.push_back(std::make_unique<ReadTarget>());
        targets.back()->answers = answers;
    }
    const fs::path first_db = targets.front()->data.path() / "pitchwell.db";
    {
        ServerProcess server(options_for(targets.front()->data.path(), dist));
        HttpClient http(server.port());
        // Integer division lets every 2xx status pass: 201 / 100 is 2, while 409 / 100 is 4.
        if (http.post("/api/auth/register", kAccount).status / 100 != 2) {
            throw std::runtime_error("register failed");
        }
        // These answers take the ordinary way through the server, so the smallest history holds no
        // seeded rows and the larger ones grow from rows the server stored itself.
        for (std::int64_t i = 0; i < targets.front()->answers; ++i) {
            if (http.post("/api/results", bench_answer(i)).status != 201) {
                throw std::runtime_error("post failed");
            }
        }
        server.stop();  // a clean stop leaves the whole database in its main file
    }
    for (std::size_t t = 1; t < targets.size(); ++t) {
        const fs::path db = targets[t]->data.path() / "pitchwell.db";
        // Copying the single file is enough because the server above was stopped first. The
        // registered account is copied with it, so the same log-in works on each server below.
        fs::copy_file(first_db, db);
        const auto start = Clock::now();
        // The last argument is the total to reach and not the number to add. The copy already has
        // 1 000 answers, so for 100 000 the seeding adds 99 000.
        seed_answers(db, "bench", targets[t]->answers);
        std::printf("  (seeded to %lld answers in %.1f s)\n",
                    static_cast<long long>(targets[t]->answers), ms_since(start) / 1000);
    }
    // Servers start after the last history has been seeded, because seeding writes to the database
    // directly and needs it free of a running server. It also keeps the load of the seeding out of
    // the measurements.
    for (auto& target : targets) {
        target->server = std::make_unique<ServerProcess>(options_for(target->data.path(), dist));
        target->http = std::make_unique<HttpClient>(target->server->port());
        if (target->http->post("/api/auth/login", kAccount).status != 200) {
            throw std::runtime_error("login failed");
        }
    }
    // All backups are awaited before the first request to any server. Otherwise one server's
    // copying would slow the requests measured on another.
    for (auto& target : targets) wait_for_backup(target->data.path());
    std::printf(
        "GET /api/results, one user per size, each on its own server and keep-alive connection, "
        "%d requests per size in turn after %d unmeasured:\n",
        kReadSamples, kReadWarmup);
    for (int round = 0; round < kReadWarmup + kReadSamples; ++round) {
        for (std::size_t k = 0; k < targets.size(); ++k) {
            // Round 0 visits sizes 0, 1, 2, round 1 visits 1, 2, 0 and round 2 visits 2, 0, 1, so
            // each size is first, second and last equally often.
            ReadTarget& target = *targets[(static_cast<std::size_t>(round) + k) % targets.size()];
            const auto start = Clock::now();
            const auto answer = target.http->get("/api/results");
            // Taken before the status is looked at, so the figure covers the request alone.
            const double ms = ms_since(start);
            if (answer.status != 200) throw std::runtime_error("report failed: " + answer.body);
            if (round >= kReadWarmup) target.samples.push_back(ms);
        }
    }
    long rss = 0;
    for (auto& target : targets) {
        // Read before counted_answers sends one more report request further down. That extra line
        // would otherwise shift the window taken from the end of this list.
        const auto inside = server_times(*target->server, "GET /api/results 200 ");
        // The last 3000 entries are the measured requests and the 100 warm-up ones lie before
        // them. The log must hold at least that many matching lines for the subtraction to stay
        // inside the list.
        const std::vector<double> measured(inside.end() - kReadSamples, inside.end());
        std::printf(
            "  %9lld answers: p50 %6.3f ms  p99 %6.3f ms  (in the server: p50 %.1f ms, "
            "p99 %.1f ms; report counts %lld)\n",
            static_cast<long long>(target->answers), percentile(target->samples, 0.5),
            percentile(target->samples, 0.99), percentile(measured, 0.5),
            percentile(measured, 0.99), static_cast<long long>(counted_answers(*target->http)));
        // Keeps the largest peak of the three servers, each asked while it is still running.
        rss = std::max(rss, peak_rss_kib(target->server->pid()));
    }
    const auto& small = targets.front()->samples;
    const auto& large = targets.back()->samples;
    std::printf("  1 000 000 / 1 000: p99 ratio %.2f, p50 ratio %.2f\n",
                percentile(large, 0.99) / percentile(small, 0.99),
                percentile(large, 0.5) / percentile(small, 0.5));
    const double large_p99 = percentile(large, 0.99), small_p99 = percentile(small, 0.99);
    // Both conditions must hold. With 4 ms for the largest history and 1.5 ms for the smallest,
    // the 5 ms goal is kept but the ratio is 2.67, so the row says missed.
    dashboard_row("GET /api/results p99, 1 000 000 answers", figure("%.2f ms", large_p99),
                  "the same, 1 000 answers", figure("%.2f ms", small_p99), large_p99 / small_p99,
                  "< 5 ms, ratio < 2", large_p99 < 5 && large_p99 < 2 * small_p99);
    for (auto& target : targets) target->server->stop();
    return rss;
}

// GET /api/results/daily (180 and 366 days) and GET /api/results in turn on one server whose
// user has practised every day for a year; the daily figures against the report's in one run.
long bench_daily(const fs::path& dist) {
    TempDir data("pitchwell-bench-daily");
    {
        // This first server is there to create the database and the account. It is stopped before
        // the block ends because seed_practice needs the file to itself.
        ServerProcess server(options_for(data.path(), dist));
        HttpClient http(server.port());
        if (http.post("/api/auth/register", kAccount).status / 100 != 2) {
            throw std::runtime_error("register failed");
        }
        server.stop();
    }
    const auto seeded = Clock::now();
    seed_practice(data.path() / "pitchwell.db", "bench", kPracticeAnswers);
    std::printf("  (seeded a year of practice, %lld answers, in %.1f s)\n",
                static_cast<long long>(kPracticeAnswers), ms_since(seeded) / 1000);
    // A second server opens the seeded database. The new client has no cookie from the
    // registration, hence the log-in.
    ServerProcess server(options_for(data.path(), dist));
    HttpClient http(server.port());
    if (http.post("/api/auth/login", kAccount).status != 200) {
        throw std::runtime_error("login failed");
    }
    wait_for_backup(data.path());

    // The positions carry meaning below: 0 is the report that the others are divided by, 1 and 2
    // are the daily figures that count entries, 3 and 4 the confusion ones that count answers, and
    // 2 is the row without a goal. Insert or reorder with care.
    const char* targets[] = {"/api/results", "/api/results/daily", "/api/results/daily?days=366",
                             "/api/results/confusion?mode=major&lesson=1",
                             "/api/results/confusion?mode=major"};
    constexpr std::size_t kTargets = std::size(targets);
    std::vector<double> samples[kTargets];
    std::size_t entries[kTargets] = {};
    for (int round = 0; round < kReadWarmup + kReadSamples; ++round) {
        for (std::size_t k = 0; k < kTargets; ++k) {
            // The starting target moves on by one each round, as in bench_reads, so none of the
            // five gets a fixed place behind the same neighbour.
            const std::size_t t = (static_cast<std::size_t>(round) + k) % kTargets;
            const auto start = Clock::now();
            const auto answer = http.get(targets[t]);
            const double ms = ms_since(start);
            if (answer.status != 200) throw std::runtime_error("read failed: " + answer.body);
            if (round >= kReadWarmup) samples[t].push_back(ms);
            // The sizes are read once, in an unmeasured round and after the clock was read, so
            // parsing the body does not touch a figure. Target 0 is left out because its body has
            // no such count.
            if (round == 0 && t > 0) {
                const auto body = answer.json();
                // The daily answer is a list of days, whose length is taken. The confusion answer
                // gives its count directly as a number.
                entries[t] = body.contains("days") ? body["days"].size()
                                                   : body["answers"].get<std::size_t>();
            }
        }
    }
    // These lists run over all rounds, warm-up included, whereas `samples` holds measured rounds
    // alone.
    const auto inside = server_times(server, "GET /api/results/daily 200 ");
    const auto inside_confusion = server_times(server, "GET /api/results/confusion 200 ");
    std::printf(
        "GET /api/results/daily and /api/results/confusion beside GET /api/results, %lld answers "
        "over a year (sessions of one lesson), one keep-alive connection, %d requests each in turn "
        "after %d unmeasured:\n",
        static_cast<long long>(kPracticeAnswers), kReadSamples, kReadWarmup);
    std::printf("  GET /api/results              p50 %6.3f ms  p99 %6.3f ms\n",
                percentile(samples[0], 0.5), percentile(samples[0], 0.99));
    for (std::size_t t = 1; t < kTargets; ++t) {
        std::printf("  GET %-27s p50 %6.3f ms  p99 %6.3f ms  (%zu %s)\n", targets[t],
                    percentile(samples[t], 0.5), percentile(samples[t], 0.99), entries[t],
                    t < 3 ? "entries" : "answers read");
    }
    std::printf(
        "  daily (180 days) / report: p99 ratio %.2f, p50 ratio %.2f; in the server: daily "
        "p50 %.1f ms, p99 %.1f ms; confusion p50 %.1f ms, p99 %.1f ms\n",
        percentile(samples[1], 0.99) / percentile(samples[0], 0.99),
        percentile(samples[1], 0.5) / percentile(samples[0], 0.5), percentile(inside, 0.5),
        percentile(inside, 0.99), percentile(inside_confusion, 0.5),
        percentile(inside_confusion, 0.99));
    const double report_p99 = percentile(samples[0], 0.99);
    // Starts at 1, since the report is the peer in each of these rows. Its figure is from the same
    // rounds, so the ratio does not depend on another run.
    for (std::size_t t = 1; t < kTargets; ++t) {
        const double p99 = percentile(samples[t], 0.99);
        dashboard_row(std::string("GET ") + targets[t] + " p99, a year of practice",
                      figure("%.2f ms", p99), "GET /api/results p99, same run",
                      figure("%.2f ms", report_p99), p99 / report_p99, t == 2 ? "" : "< 5 ms",
                      p99 < 5);
    }
    // Must be read before the exports, because each of them resets the peak that this value
    // reports.
    const long rss = peak_rss_kib(server.pid());

    // The export of the whole year, each format with the server's peak memory counted from just
    // before it (writing 5 to clear_refs sets the peak back to what is resident now).
    std::printf("GET /api/results/export of the %lld answers, one at a time:\n",
                static_cast<long long>(kPracticeAnswers));
    for (const char* format : {"json", "csv"}) {
        // The temporary stream is flushed and closed at the end of the statement, so the reset has
        // happened before the next line reads the peak.
        std::ofstream(fs::path("/proc") / std::to_string(server.pid()) / "clear_refs") << "5";
        // Straight after the reset the high-water mark equals what is resident, so the same
        // function serves for both the figure before and the peak after.
        const long before = peak_rss_kib(server.pid());
        const auto start = Clock::now();
        const std::string file =
            download(server, http, std::string("/api/results/export?format=") + format);
        const double ms = ms_since(start);
        const long peak = peak_rss_kib(server.pid());
        // File sizes are in MB of 10^6 bytes and memory is in MiB, from KiB divided by 1024.
        std::printf("  %-4s %7.0f ms  %6.1f MB  peak memory %.1f MiB (%.1f MiB before)\n", format,
                    ms, static_cast<double>(file.size()) / 1e6, peak / 1024.0, before / 1024.0);
        dashboard_row(std::string("export of a year of practice as ") + format + ", peak memory",
                      figure("%.1f MiB", peak / 1024.0), "resident before it",
                      figure("%.1f MiB", before / 1024.0),
                      static_cast<double>(peak) / static_cast<double>(before));
    }
    server.stop();
    // This is the peak of the reads, taken before the exports. The exports have their own rows
    // above.
    return rss;
}

// An exported document of `count` answers, 4 s apart up to now, as the export writes it: one row
// of values per answer.
std::string export_document(std::int64_t count) {
    const std::int64_t now = pitchwell::epoch_ms(std::chrono::system_clock::now());
    // The column names come from the server's own list, so the rows follow when a column is added
    // or moved there.
    nlohmann::json columns = nlohmann::json::array();
    for (const auto column : pitchwell::kExportColumns) columns.push_back(column);
    nlohmann::json results = nlohmann::json::array();
    for (std::int64_t i = 0; i < count; ++i) {
        nlohmann::json answer = bench_answer(i);
        // Answers run from the oldest to the newest. With a count of 3 they lie 12, 8 and 4
        // seconds before now, so none is in the future.
        answer["createdAt"] = pitchwell::iso8601_utc(now - (count - i) * 4000);
        nlohmann::json row = nlohmann::json::array();
        // The values follow the order of `columns`, which is what gives a row without names its
        // meaning. A column that bench_answer does not fill becomes null, as operator[] inserts
        // one for a missing key.
        for (const auto& column : columns) row.push_back(answer[column.get<std::string>()]);
        results.push_back(std::move(row));
    }
    return nlohmann::json{{"format", pitchwell::kExportFormatName},
                          {"version", pitchwell::kExportVersion},
                          {"columns", columns},
                          {"results", results}}
        .dump();
}

// Import of 100 000 answers through the server (the upload, the body's checks and the merge),
// into a new account and again, beside the same imports in this process (the Api as the server
// runs it, the document's parsing included); then the export of those answers.
void bench_import(const fs::path& dist) {
    // One text serves all four imports, so the second import into each account repeats the first
    // exactly and the in-process and served figures are for the same bytes.
    const std::string text = export_document(kImportAnswers);
    constexpr double kImportLimit = 10 * 1024 * 1024;
    std::printf(
        "import and export of %lld answers (%.1f MB of JSON, %.0f%% of the 10 MiB an "
        "import may be):\n",
        static_cast<long long>(kImportAnswers), static_cast<double>(text.size()) / 1e6,
        100.0 * static_cast<double>(text.size()) / kImportLimit);
    const char* runs[] = {"into a new account", "again (all duplicates)"};
    // Indexed like `runs`, so that each import through the server is later compared with the
    // in-process one of the same kind.
    double in_process[2] = {};
    {
        // The block has a directory of its own and ends before the server starts, so the two
        // measurements share neither an account nor an open database.
        TempDir data("pitchwell-bench-import");
        pitchwell::Api api(data.path(), "bench-secret");
        const auto registered = api.handle({"POST", "/api/auth/register", kAccount, std::nullopt});
        for (std::size_t r = 0; r < 2; ++r) {
            const char* run = runs[r];
            const auto start = Clock::now();
            // The JSON body stays null and the document goes along as text, so reading it is the
            // work of the Api and falls within the measured time.
            pitchwell::ApiRequest request{"POST", "/api/results/import", nullptr,
                                          registered.session_token};
            request.body_text = text;
            const auto answer = api.handle(request);
            const double ms = in_process[r] = ms_since(start);
            if (answer.status != 200) throw std::runtime_error("import failed");
            std::printf("  in process, import %-24s %7.0f ms  (added %lld, duplicates %lld)\n", run,
                        ms, static_cast<long long>(answer.body["added"].get<std::int64_t>()),
                        static_cast<long long>(answer.body["duplicates"].get<std::int64_t>()));
        }
    }

    TempDir served("pitchwell-bench-import-http");
    ServerProcess server(options_for(served.path(), dist));
    HttpClient http(server.port());
    if (http.post("/api/auth/register", kAccount).status / 100 != 2) {
        throw std::runtime_error("register failed");
    }
    // The order of the two runs is what makes them differ: the account is empty for the first and
    // holds every answer for the second.
    for (std::size_t r = 0; r < 2; ++r) {
        const char* run = runs[r];
        const auto start = Clock::now();
        const auto answer = http.request("POST", "/api/results/import", text);
        const double ms = ms_since(start);
        if (answer.status != 200) throw std::runtime_error("import failed: " + answer.body);
        const auto outcome = answer.json();
        std::printf("  through the server, import %-16s %7.0f ms  (added %lld, duplicates %lld)\n",
                    run, ms, static_cast<long long>(outcome["added"].get<std::int64_t>()),
                    static_cast<long long>(outcome["duplicates"].get<std::int64_t>()));
        // The ratio shows what the upload and HTTP add. An import that takes 1.2 s here and 1.0 s
        // in process gives 1.20×.
        dashboard_row(std::string("import of 100 000 answers through the server, ") + run,
                      figure("%.2f s", ms / 1000), "the same import in process",
                      figure("%.2f s", in_process[r] / 1000), ms / in_process[r], "< 5 s",
                      ms < 5000);
    }
    const auto inside = server_times(server, "POST /api/results/import 200 ");
    // The two logged times are in the order of the imports. at() throws if a line is missing,
    // where [] would read past the end.
    std::printf("    (in the server, from the whole body read to the answer: %.0f and %.0f ms)\n",
                inside.at(0), inside.at(1));
    for (const char* format : {"json", "csv"}) {
        const auto start = Clock::now();
        const std::string file =
            download(server, http, std::string("/api/results/export?format=") + format);
        const double ms = ms_since(start);
        std::printf("  through the server, export as %-13s %7.0f ms  (%.1f MB)\n", format, ms,
                    static_cast<double>(file.size()) / 1e6);
    }
    server.stop();
}

// Parsing the import's largest body as a list of empty objects, three and a half million of them:
// the server's parser (value built, names checked per object, the nesting limit), and the import's
// two passes over it as a file of version 1, each against nlohmann's own parser of the same text.
void bench_parse() {
    // Each object takes three characters with its comma, so 10 485 760 / 3 - 40 = 3 495 213
    // objects make a list of 10 485 640 characters. The 40 left out free 120 characters, of which
    // the head and the closing brace of `file` use 53, so it stays below 10 MiB too.
    constexpr std::size_t kObjects = 10 * 1024 * 1024 / 3 - 40;
    std::string list = "[{}";
    for (std::size_t i = 1; i < kObjects; ++i) list += ",{}";
    list += ']';
    const std::string file = R"({"format":"pitchwell-results","version":1,"results":)" + list + "}";
    // Runs each parser five times in the same way and takes the median, so one disturbed run does
    // not decide the comparison.
    const auto timed = [](const auto& run) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            run();
            times.push_back(ms_since(start));
        }
        return median(times);
    };
    const double library = timed([&] {
        // The count is checked inside the timed run, which costs next to nothing and ends the
        // benchmark if a parser did not read the whole list.
        if (nlohmann::json::parse(list).size() != kObjects) throw std::runtime_error("parse");
    });
    const double server = timed([&] {
        if (pitchwell::parse_json(list)->size() != kObjects) throw std::runtime_error("parse");
    });
    const double import = timed([&] {
        // The first pass reads the head and the second needs it to read the records, so both have
        // to be timed to give the cost of an import's reading.
        const auto head = pitchwell::read_results_head(file);
        std::size_t records = 0;
        // The callback just counts, so the time is that of reading without any work on the
        // records.
        pitchwell::read_results(file, std::get<pitchwell::ResultsFileHead>(head),
                                [&](const auto&) { ++records; });
        if (records != kObjects) throw std::runtime_error("read");
    });
    std::printf(
        "parsing 10 MiB of [{},{},...] (%zu objects), median of 5:\n"
        "  nlohmann::json::parse        %7.0f ms\n"
        "  the server's parse_json      %7.0f ms  (%.2fx)\n"
        "  the import's reading (both passes, records given one at a time) %7.0f ms  (%.2fx)\n",
        kObjects, library, server, server / library, import, import / library);
    dashboard_row("parse of a 10 MiB body of [{},{},…]", figure("%.0f ms", server),
                  "nlohmann::json::parse, no checks", figure("%.0f ms", library), server / library,
                  "< 1 s", server < 1000);
    dashboard_row("import's reading of a 10 MiB file of [{},{},…]", figure("%.0f ms", import),
                  "nlohmann::json::parse, no checks", figure("%.0f ms", library), import / library,
                  "< 1 s", import < 1000);
}

// Like peak_rss_kib, for a field of the caller's choice. `field` must include the colon, as the
// number is read from right behind it: "VmRSS:" gives what is resident now, "VmHWM:" the peak. The
// result is -1 if the process or field is not there.
long status_kib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Counts the entries the kernel lists for the process, which include its standard streams,
// database files and sockets. It throws if the process has ended, as no error code is taken.
int open_descriptors(pid_t pid) {
    int count = 0;
    for ([[maybe_unused]] const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++count;
    }
    return count;
}

// A results file of about 10 MiB: answers a second apart, each row's note `note`.
std::string ten_mebibyte_file(const std::string& note) {
    // `note` is put into the rows as raw JSON, so the caller supplies its quotes or brackets. The
    // columns named here must keep the order in which the loop below writes a row's values.
    std::string text =
        R"({"format":"pitchwell-results","version":2,"columns":["createdAt","level","lesson",)"
        R"("note","correct","timedOut","attempts","responseTimeMs","octaves","key","mode"],)"
        R"("results":[)";
    // A row's fixed text alone is 43 characters, so fewer than 244 000 rows fit. At one a second
    // they span under three days, which keeps all of them in the past. The cast is needed because
    // 200 days are 17 280 000 000 ms, too many for a 32-bit int.
    const std::int64_t start = pitchwell::epoch_ms(std::chrono::system_clock::now()) -
                               std::int64_t{200} * 24 * 3600 * 1000;
    for (std::int64_t i = 0;; ++i) {
        // The first row goes without a leading comma and each later one brings its own, so the
        // text is ready to be closed after any row.
        std::string row = (i == 0 ? "[\"" : ",[\"") + pitchwell::iso8601_utc(start + i * 1000) +
                          "\",1,1," + note + R"(,true,false,1,900,"1","C","major"])";
        // The 2 keeps room for the closing "]}". A row that would pass the limit is dropped whole,
        // so the file stays valid JSON of at most 10 MiB.
        if (text.size() + row.size() + 2 > 10 * 1024 * 1024) break;
        text += row;
    }
    return text + "]}";
}

// An import's memory through the server: the peak above what was resident just before, for a
// file of nested rows (each note 60 lists deep, refused) and one of answers; then what stays
// resident after 24 imports of nested rows.
void bench_import_memory(const fs::path& dist) {
    TempDir data("pitchwell-bench-import-memory");
    ServerProcess server(options_for(data.path(), dist));
    HttpClient http(server.port());
    if (http.post("/api/auth/register", kAccount).status / 100 != 2) {
        throw std::runtime_error("register failed");
    }
    // The note is "Do" wrapped in 60 lists, written once here and repeated in every row. It makes
    // the parser build many small nested values out of little text.
    const std::string nested =
        ten_mebibyte_file(std::string(60, '[') + "\"Do\"" + std::string(60, ']'));
    const std::string answers = ten_mebibyte_file("\"Do\"");
    std::printf("an import's memory through the server (10 MiB files):\n");
    const auto peak_of = [&](const char* what, const std::string& text) {
        // Resets the peak to what is resident now. Without it the second file would report the
        // peak of the first whenever that was higher.
        std::ofstream(fs::path("/proc") / std::to_string(server.pid()) / "clear_refs") << "5";
        const long before = status_kib(server.pid(), "VmRSS:");
        const auto answer = http.request("POST", "/api/results/import", text);
        // The status must be 200 for the file of nested rows too: the rows are refused one by one,
        // not the request.
        if (answer.status != 200) throw std::runtime_error("import failed: " + answer.body);
        const long peak = status_kib(server.pid(), "VmHWM:");
        // Both values are in KiB, so the difference divided by 1024 is in MiB, like `file`. From
        // 25 MiB resident to a peak of 60 MiB for a 10 MiB file is 35 MiB above, or 3.5×, which
        // meets the goal of 4×.
        const double above = (peak - before) / 1024.0;
        const double file = static_cast<double>(text.size()) / (1024 * 1024);
        std::printf(
            "  %-32s peak %.1f MiB from %.1f MiB resident: %.1f MiB above, %.2fx the file\n", what,
            peak / 1024.0, before / 1024.0, above, above / file);
        dashboard_row(
            std::string("import of a 10 MiB file of ") + what + ", peak memory above resident",
            figure("%.1f MiB", above), "the file", figure("%.1f MiB", file), above / file, "≤ 4×",
            above <= 4 * file);
    };
    // Both files are sent to one server, so the second starts from whatever the first left
    // resident. That is why each call reads its own starting value.
    peak_of("nested rows", nested);
    peak_of("answers", answers);
    // Read again after the two imports above, so memory the server takes once on its first large
    // import is not counted as growth.
    const long before = status_kib(server.pid(), "VmRSS:");
    for (int i = 0; i < 24; ++i) {
        if (http.request("POST", "/api/results/import", nested).status != 200) {
            throw std::runtime_error("import failed");
        }
    }
    const long after = status_kib(server.pid(), "VmRSS:");
    std::printf("  resident before 24 imports of nested rows %.1f MiB, after %.1f MiB\n",
                before / 1024.0, after / 1024.0);
    // The goal is on the difference and not on the ratio: 8 × 1024 KiB. A rise from 40 to 47 MiB
    // meets it, one from 40 to 49 MiB does not.
    dashboard_row("resident after 24 imports of nested rows", figure("%.1f MiB", after / 1024.0),
                  "resident before them", figure("%.1f MiB", before / 1024.0),
                  static_cast<double>(after) / before, "within 8 MiB", after - before <= 8 * 1024);
    server.stop();
}

// A reader of an export that takes 1 KiB a second.
class SlowReader {
  public:
    SlowReader(std::uint16_t port, const std::string& request) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Set before connect(), because the size of the receive buffer influences the window that
        // TCP agrees on while connecting.
        const int small = 4096;  // so that the server's writes stall soon, as over a slow link
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            throw std::runtime_error("slow reader cannot connect");
        }
    }
    // Closing the socket is how a reader goes away: bench_slow_readers drops all of them by
    // clearing its list.
    ~SlowReader() { ::close(fd_); }
    // A copy would hold the same descriptor and close it a second time, perhaps after the number
    // had been given to another connection.
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;
    // Takes at most 1 KiB, so the pace of one KiB a second comes from how often the caller calls
    // it.
    void read_some() {
        char buffer[1024];
        // Does not wait for data, because it runs between the posts of the measuring thread and
        // would hold them up. What it returns is of no interest: with nothing there yet the reader
        // just tries again a second later.
        static_cast<void>(::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT));
    }

  private:
    int fd_ = -1;
};

// Answers posted as fast as they are acknowledged for `span`; answers a second.
double posting_rate(
    HttpClient& http, std::chrono::milliseconds span,
    const std::function<void()>& meanwhile = [] {}) {
    // Numbers the answers from 0 on each call and divides by the time that really passed, since
    // the last post may end after `span`. `meanwhile` runs on this thread after each post, so its
    // own time lowers the rate and it has to be quick.
    int posted = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < span) {
        if (http.post("/api/results", bench_answer(posted)).status != 201) {
            throw std::runtime_error("post failed");
        }
        ++posted;
        meanwhile();
    }
    return posted / (ms_since(start) / 1000);
}

// 50 exports of 50 000 answers each read at 1 KiB a second while one client posts answers for
// 20 s: the write-ahead log's largest size, posting against posting alone, and the server's
// descriptors and resident memory with the readers and after they have gone.
void bench_slow_readers(const fs::path& dist) {
    TempDir data("pitchwell-bench-slow-readers");
    ServerProcess server(options_for(data.path(), dist));
    HttpClient http(server.port());
    if (http.post("/api/auth/register", kAccount).status / 100 != 2) {
        throw std::runtime_error("register failed");
    }
    // Gives each export 50 000 answers to send, far more than a slow reader takes in 20 s at 1 KiB
    // a second, so all of them are still unfinished when the figures are read.
    if (http.request("POST", "/api/results/import", export_document(50000)).status != 200) {
        throw std::runtime_error("import failed");
    }
    // The log file may not exist, which counts as 0 bytes and is no error.
    const auto wal_bytes = [&] {
        std::error_code ec;
        const auto size = fs::file_size(data.path() / "pitchwell.db-wal", ec);
        return ec ? 0.0 : static_cast<double>(size);
    };
    // Measured before the first reader connects, on the same server and client, so the readers are
    // the main difference between the two rates.
    const double alone = posting_rate(http, std::chrono::seconds(5));
    const std::string request =
        "GET /api/results/export HTTP/1.1\r\nHost: " + server.host() +
        "\r\nCookie: pitchwell_session=" + http.session_cookie().value_or("") + "\r\n\r\n";
    std::vector<std::unique_ptr<SlowReader>> readers;
    for (int i = 0; i < 50; ++i) {
        readers.push_back(std::make_unique<SlowReader>(server.port(), request));
    }
    double largest_wal = 0;
    // Set to now, so the first call of the callback reads at once.
    auto next_read = Clock::now();
    const double loaded = posting_rate(http, std::chrono::seconds(20), [&] {
        // The size is looked at after each post and not once a second, so that a short peak
        // between two reads is caught.
        largest_wal = std::max(largest_wal, wal_bytes());
        if (Clock::now() < next_read) return;
        // Moves the schedule on by a fixed step instead of counting from now. A read that comes
        // 0.2 s late is followed by one after 0.8 s, and the pace stays at 1 KiB a second.
        next_read += std::chrono::seconds(1);
        for (auto& reader : readers) reader->read_some();
    });
    // Taken while `readers` still holds the open connections. After the clear() below the load
    // would be gone.
    const int descriptors = open_descriptors(server.pid());
    const long resident = status_kib(server.pid(), "VmRSS:");
    readers.clear();
    // Gives the server time to notice the closed connections and to let go of what it held for
    // them.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // One more write goes to the database with the readers gone, so the size of the log read below
    // is from after a post that no export ran beside.
    if (http.post("/api/results", bench_answer(0)).status != 201) {
        throw std::runtime_error("post failed");
    }
    const int descriptors_after = open_descriptors(server.pid());
    const long resident_after = status_kib(server.pid(), "VmRSS:");
    const double wal_after = wal_bytes();
    std::printf(
        "50 slow export readers (1 KiB/s) while answers are posted for 20 s:\n"
        "  write-ahead log at most %.1f MiB (%.1f MiB once they have gone)\n"
        "  posting %.0f answers/s, alone %.0f answers/s\n"
        "  descriptors %d with the readers, %d after; resident %.1f MiB, %.1f MiB after\n",
        largest_wal / (1 << 20), wal_after / (1 << 20), loaded, alone, descriptors,
        descriptors_after, resident / 1024.0, resident_after / 1024.0);
    // The limit is the server's own constant, so the goal moves with it. The log may reach twice
    // that size before the row says missed.
    const double limit = static_cast<double>(pitchwell::db::kWalLimitBytes);
    dashboard_row("write-ahead log under 50 slow export readers, 20 s of posting",
                  figure("%.1f MiB", largest_wal / (1 << 20)), "its limit",
                  figure("%.1f MiB", limit / (1 << 20)), largest_wal / limit, "≤ 2×",
                  largest_wal <= 2 * limit);
    // A ratio below 1 is the share of the posting rate that is left: 800 answers a second against
    // 1000 alone gives 0.80×. No goal is set for it.
    dashboard_row("posting under 50 slow export readers", figure("%.0f answers/s", loaded),
                  "posting alone, same run", figure("%.0f answers/s", alone), loaded / alone);
    dashboard_row("descriptors with 50 slow export readers, after them",
                  std::to_string(descriptors) + ", " + std::to_string(descriptors_after));
    dashboard_row(
        "resident memory with 50 slow export readers, after them",
        figure("%.1f MiB", resident / 1024.0) + figure(", %.1f MiB", resident_after / 1024.0));
    server.stop();
}

long bench_writes(const fs::path& dist) {
    TempDir data("pitchwell-bench-writes");
    ServerProcess server(options_for(data.path(), dist));
    // Filled completely before the first thread starts, since growing the vector moves its
    // elements while a thread might be using one.
    std::vector<HttpClient> clients;
    for (int c = 0; c < kWriters; ++c) {
        clients.emplace_back(server.port());
        // Each client posts for an account of its own, so the writers meet in the database and not
        // in one user's history. Registering happens before the clock starts.
        const nlohmann::json account{{"username", "writer" + std::to_string(c)},
                                     {"password", "pw"}};
        if (clients.back().post("/api/auth/register", account).status / 100 != 2) {
            throw std::runtime_error("register failed");
        }
    }
    // Sized in advance, one list per writer. A thread touches just the client and the list at its
    // own index, which is why neither needs a lock.
    std::vector<std::vector<double>> latencies(kWriters);
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kWriters; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < kPostsPerWriter; ++i) {
                const auto sent = Clock::now();
                // A refused answer adds 1 to `failures` and its latency is kept all the same, so
                // the rate printed below is of requests and has to be read together with the
                // failures.
                failures += clients[c].post("/api/results", bench_answer(i)).status != 201;
                latencies[c].push_back(ms_since(sent));
            }
        });
    }
    // The lists may be read once all threads have been joined. The slowest writer also sets the
    // total time.
    for (auto& thread : threads) thread.join();
    const double seconds = ms_since(start) / 1000;
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::printf("POST /api/results, %d keep-alive clients x %d answers:\n", kWriters,
                kPostsPerWriter);
    std::printf("  %.0f answers/s  p50 %.2f ms  p99 %.2f ms  failures %d\n",
                static_cast<double>(all.size()) / seconds, percentile(all, 0.5),
                percentile(all, 0.99), failures.load());
    // Puts two figures into one column. The percentile is over all 2000 requests of the 8 writers
    // together, not an average of theirs.
    dashboard_row("POST /api/results, 8 clients",
                  figure("%.0f answers/s", static_cast<double>(all.size()) / seconds) +
                      figure(", p99 %.1f ms", percentile(all, 0.99)));
    const long rss = peak_rss_kib(server.pid());
    server.stop();
    return rss;
}

// The session check of a logged-in user on one keep-alive client, `count` times or for `span`;
// milliseconds.
std::vector<double> session_checks(HttpClient& http, int count,
                                   std::chrono::milliseconds span = std::chrono::hours(1)) {
    // Stops at whichever limit comes first. The default hour leaves `count` in charge, while the
    // log-in flood passes a count too high to reach and lets the time decide. A session check that
    // fails ends the benchmark.
    std::vector<double> times;
    const auto end = Clock::now() + span;
    for (int i = 0; i < count && Clock::now() < end; ++i) {
        const auto start = Clock::now();
        if (http.get("/api/auth/session").status != 200) {
            throw std::runtime_error("session check failed");
        }
        times.push_back(ms_since(start));
    }
    return times;
}

// `times` must hold at least one check, as percentile needs a value to pick.
void print_times(const char* what, const std::vector<double>& times) {
    std::printf("  %-52s p50 %7.3f ms  p99 %7.3f ms  (%zu checks)\n", what, percentile(times, 0.5),
                percentile(times, 0.99), times.size());
}

// The parts share one server and one logged-in user and run one after the other. Each joins its
// threads before it ends, so the load of one does not reach into the next.
void bench_abuse(const fs::path& dist) {
    TempDir data("pitchwell-bench-abuse");
    ServerProcess server(options_for(data.path(), dist));
    HttpClient http(server.port());
    if (http.post("/api/auth/register", kAccount).status != 201) {
        throw std::runtime_error("register failed");
    }
    std::printf("Under abuse (session check of a logged-in user: GET /api/auth/session):\n");
    // The result is dropped on purpose: these 200 checks warm up the connection and the server
    // before the 2000 that serve as the base.
    session_checks(http, 200);
    const auto unloaded = session_checks(http, 2000);
    print_times("unloaded, one keep-alive connection", unloaded);
    const double unloaded_p99 = percentile(unloaded, 0.99);
    // Compares each later series with the same unloaded figure. No goal is passed, so these rows
    // carry a ratio and no verdict.
    const auto abuse_row = [&](const char* measure, const std::vector<double>& times) {
        dashboard_row(measure, figure("%.2f ms", percentile(times, 0.99)),
                      "unloaded session check p99", figure("%.2f ms", unloaded_p99),
                      percentile(times, 0.99) / unloaded_p99);
    };

    // 200 keep-alive connections, driven in turn by 8 threads.
    {
        constexpr int kConnections = 200;
        constexpr int kThreads = 8;
        std::vector<std::vector<double>> times(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<HttpClient> clients;
                // Deals out the connections in steps of 8: thread 0 takes 0, 8, … 192, thread 7
                // takes 7, 15, … 199, which is 25 each.
                for (int c = t; c < kConnections; c += kThreads) {
                    clients.emplace_back(server.port());
                    // All clients use the one session, so no log-ins are mixed into the figures.
                    clients.back().set_session_cookie(http.session_cookie());
                }
                // Makes 20 × 200 = 4000 checks in all. A thread waits for each answer before it
                // goes on to its next client, so at most 8 requests are under way while the other
                // connections sit idle.
                for (int round = 0; round < 20; ++round) {
                    for (auto& client : clients) {
                        const auto start = Clock::now();
                        // A failed check ends this thread's part and keeps the times so far, so a
                        // count below 4000 in the printed line shows that it happened.
                        if (client.get("/api/auth/session").status != 200) return;
                        times[t].push_back(ms_since(start));
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        std::vector<double> all;
        for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
        print_times("200 keep-alive connections, 8 at a time", all);
        abuse_row("session check p99, 200 keep-alive connections", all);
    }

    // 32 clients log in under ever new names as fast as they are answered.
    {
        // Shared with the threads, which look at it before each attempt. It is atomic because this
        // thread clears it while they run.
        std::atomic<bool> flooding = true;
        std::atomic<int> refused = 0, failed = 0;
        std::vector<std::thread> flood;
        for (int c = 0; c < 32; ++c) {
            flood.emplace_back([&, c] {
                HttpClient attacker(server.port());
                // The client's number and the attempt make each name unique, such as "guess-3-17"
                // for attempt 17 of client 3, so no name is tried twice.
                for (int i = 0; flooding; ++i) {
                    const int status =
                        attacker
                            .post("/api/auth/login", {{"username", "guess-" + std::to_string(c) +
                                                                       "-" + std::to_string(i)},
                                                      {"password", "wrong"}})
                            .status;
                    // 429 counts as refused by the throttle and 401 as a log-in that was checked
                    // and failed. Other statuses are in neither count.
                    refused += status == 429;
                    failed += status == 401;
                }
            });
        }
        // Lets the flood get going, so that the first checks measured already run beside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Long enough to cover the failures that are hashed and the refusals after them.
        const auto times = session_checks(http, 1'000'000, std::chrono::seconds(4));
        // Each thread finishes the request it is waiting for and then stops. They must be joined
        // inside this block, as they refer to its counters and flag.
        flooding = false;
        for (auto& thread : flood) thread.join();
        print_times("32 clients failing to log in meanwhile", times);
        abuse_row("session check p99, 32 clients failing to log in", times);
        std::printf("    (log-ins meanwhile: %d failed, %d refused by the throttle)\n",
                    failed.load(), refused.load());
    }

    // A client holds 256 idle connections and opens a new one whenever one is closed.
    {
        std::atomic<bool> flooding = true;
        std::thread flooder([&] {
            std::vector<std::unique_ptr<RawConnection>> held;
            // The connections send nothing, so they hold their places in the server without asking
            // for any work.
            for (int i = 0; i < 256; ++i) {
                held.push_back(std::make_unique<RawConnection>(server.port()));
            }
            while (flooding) {
                for (auto& connection : held) {
                    // As nothing was sent, a connection that becomes readable has most likely been
                    // closed by the server, and a new one takes its place at once. The zero
                    // timeout lets one pass look at all 256 without waiting on any.
                    if (connection->readable(std::chrono::milliseconds(0))) {
                        connection = std::make_unique<RawConnection>(server.port());
                    }
                }
                // Keeps the thread from using a whole core, which would slow the server and the
                // clients being measured.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Time for the idle connections to be opened before the first new client comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        constexpr int kClients = 500;
        int served = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kClients; ++i) {
            // A client that is turned away or cut off counts as not served and the loop goes on,
            // since the share that gets through is the result.
            try {
                HttpClient client(server.port());
                client.set_session_cookie(http.session_cookie());
                served += client.get("/api/auth/session").status == 200;
            } catch (const std::exception&) {
            }
        }
        // Clients that failed are in this time as well, and the rate printed divides all 500 by
        // it.
        const double seconds = ms_since(start) / 1000;
        flooding = false;
        flooder.join();
        std::printf(
            "  new clients served under an idle-connection flood: %d of %d (%.1f%%, "
            "%.0f clients/s)\n",
            served, kClients, 100.0 * served / kClients, kClients / seconds);
        // The empty peer and the NAN are there to reach the goal behind them. One client not
        // served is enough for the row to say missed.
        dashboard_row("new clients served under an idle-connection flood",
                      std::to_string(served) + " of " + std::to_string(kClients), "", "", NAN,
                      "all", served == kClients);
    }

    // Four clients each stream 512 MiB of chunk extensions, opening a new connection whenever
    // one is refused.
    {
        // The peak is not reset here, so it includes the parts above. It can only rise, and what
        // the streams added is the difference to `after`.
        const long before = peak_rss_kib(server.pid());
        // Ends inside a chunk's size line: a chunk of 2 bytes with an extension "e" whose value
        // has begun. No line end follows, so the server goes on receiving the same line for as
        // long as it accepts data.
        const std::string head = "POST /api/results HTTP/1.1\r\nHost: " + server.host() +
                                 "\r\nContent-Type: application/json\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n2;e=";
        const std::string extension(64 * 1024, 'a');
        std::atomic<long> connections = 0;
        const auto start = Clock::now();
        std::vector<std::thread> attackers;
        for (int a = 0; a < 4; ++a) {
            attackers.emplace_back([&] {
                std::size_t sent = 0;
                // `sent` runs on across connections and counts extension text alone. In pieces of
                // 64 KiB, 512 MiB are 8192 sends, however many connections they take.
                while (sent < (512u << 20)) {
                    RawConnection raw(server.port());
                    ++connections;
                    // If even the head cannot be sent, the next turn opens another connection.
                    // `sent` does not move, so the stream still gets to its full size.
                    if (!raw.send(head)) continue;
                    while (sent < (512u << 20) && raw.send(extension)) sent += extension.size();
                }
            });
        }
        for (auto& attacker : attackers) attacker.join();
        const long after = peak_rss_kib(server.pid());
        std::printf(
            "  4 clients x 512 MiB of chunk extensions (%ld connections, %.1f s): peak memory "
            "%.1f MiB before, %.1f MiB after\n",
            connections.load(), ms_since(start) / 1000, before / 1024.0, after / 1024.0);
        dashboard_row("peak memory after 4 × 512 MiB of chunk extensions",
                      figure("%.1f MiB", after / 1024.0), "before them",
                      figure("%.1f MiB", before / 1024.0), static_cast<double>(after) / before);
    }
    server.stop();
}

}  // namespace

// Arguments name the parts to run (start, reads, writes, abuse, daily, import, parse, memory,
// readers); none runs them all.
int main(int argc, char** argv) {
    const std::vector<std::string> parts(argv + 1, argv + argc);
    // A name that matches no part is not reported: it simply selects nothing. Parts run in the
    // order written below, whatever the order of the arguments.
    const auto wanted = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    try {
        // Outlives all parts, as each server started below serves its files from this directory.
        TempDir dist("pitchwell-bench-dist");
        write_sample_client(dist.path());
        if (wanted("start")) bench_start(dist.path());
        // 0 means that the part did not run, which the summary at the end tests for.
        const long read_rss = wanted("reads") ? bench_reads(dist.path()) : 0;
        const long write_rss = wanted("writes") ? bench_writes(dist.path()) : 0;
        if (wanted("abuse")) bench_abuse(dist.path());
        const long daily_rss = wanted("daily") ? bench_daily(dist.path()) : 0;
        if (wanted("import")) bench_import(dist.path());
        if (wanted("parse")) bench_parse();
        if (wanted("memory")) bench_import_memory(dist.path());
        if (wanted("readers")) bench_slow_readers(dist.path());
        // Printed if either part ran; the other one then shows 0.0 MiB.
        if (read_rss > 0 || write_rss > 0) {
            std::printf(
                "peak resident memory: %.1f MiB (reports up to 1 000 000 answers), "
                "%.1f MiB (concurrent posting)\n",
                read_rss / 1024.0, write_rss / 1024.0);
        }
        if (daily_rss > 0) {
            std::printf("peak resident memory: %.1f MiB (daily figures of a year of practice)\n",
                        daily_rss / 1024.0);
        }
    } catch (const std::exception& e) {
        // An exception from any part ends the run, so the parts after it are skipped and the exit
        // status is 1. A missed goal does not do this: it shows in its dashboard row and the
        // status stays 0.
        std::fprintf(stderr, "server_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
