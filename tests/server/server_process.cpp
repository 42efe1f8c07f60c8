/*
 * Runs the server binary as a child process for tests, collects what it prints and reports how it
 * ended. Spawning yields a pid and two pipe ends; a collector with one reader thread per pipe
 * takes over the pipe ends, while the pid is polled with waitpid. The long-lived process object
 * learns its port from the child's own output and keeps the exit status once it has it, because a
 * reaped pid must not be signalled or waited for again. The one-shot run takes the same path
 * without waiting for a port. Output is complete only after the readers are joined.
 */
#include "server_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pitchwell::testkit {
namespace {

// Variables the server reads: never taken from the environment the tests run in.
constexpr std::string_view kServerVariables[] = {"HOST",
                                                 "PORT",
                                                 "DATA_DIR",
                                                 "DIST_DIR",
                                                 "SESSION_SECRET",
                                                 "XDG_DATA_HOME",
                                                 "BETTER_SQLITE3_BINDING"};

// Copies the parent's environment except the names in `env` and the server's own variables, then
// adds `env`. Skipping overridden names first keeps a variable from appearing twice in the child's
// block.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view item(*entry);
        // An entry without '=' gives npos here, so the whole entry counts as the name.
        const auto name = item.substr(0, item.find('='));
        bool skip = env.count(std::string(name)) > 0;
        for (auto server_variable : kServerVariables) skip = skip || name == server_variable;
        if (!skip) result.emplace_back(item);
    }
    for (const auto& [name, value] : env) {
        // The loop above has already dropped the parent's copy, so {"HOST", ""} leaves HOST unset
        // rather than set to nothing.
        if (!value.empty()) result.push_back(name + "=" + value);
    }
    return result;
}

// Turns a waitpid status into an ExitStatus: exit(2) becomes {true, 2, 0}, death by SIGKILL
// {false, -1, 9}.
ExitStatus decode(int status) {
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status), 0};
    return {false, -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Waits for the child at most `timeout`; nullopt while it still runs.
std::optional<ExitStatus> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs. Returning the pid also reaps the
        // child, so a caller must keep the status: a second wait could not get it again.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return decode(status);
        // The default status, neither an exit nor a signal, stands for a child that cannot be
        // waited for.
        if (done < 0) return ExitStatus{};
        // Checked after waitpid, so a timeout of 0 still polls once; the constructor of
        // ServerProcess relies on that.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace

namespace detail {

// The child's standard output and error, each read to its end by a thread of its own.
class OutputCollector {
  public:
    // Takes over both descriptors: each reader closes its own when its pipe ends. Reading starts
    // at once, so the child is not held up by a full pipe.
    OutputCollector(int out_fd, int err_fd)
        : out_reader_([this, out_fd] { collect(out_fd, out_); }),
          err_reader_([this, err_fd] { collect(err_fd, err_); }) {}
    // Destroying a joinable std::thread would terminate the program.
    ~OutputCollector() { finish(); }

    // Waits for both pipes to end (the child and everything it started have exited).
    void finish() {
        // The joinable tests let a later call, such as the destructor's after stop(), do nothing.
        if (out_reader_.joinable()) out_reader_.join();
        if (err_reader_.joinable()) err_reader_.join();
    }

    std::string out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }

    // Waits until `ready(out, err)` holds; false after `timeout` or once `stop()` holds.
    template <typename Ready, typename Stop>
    bool wait_until(Ready ready, Stop stop, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex_);
        // `ready` and `stop` both run with the mutex held, so neither may call out() or err(),
        // which lock it again.
        while (!ready(out_, err_)) {
            if (stop() || std::chrono::steady_clock::now() >= deadline) return false;
            // Only new output signals `changed_`. The 5 ms limit makes the loop look at `stop` and
            // the deadline even when the child is silent or has exited.
            changed_.wait_for(lock, 5ms);
        }
        return true;
    }

  private:
    void collect(int fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        // Reads without the lock, so a quiet pipe does not block the other reader or a waiting
        // test. The read returns 0 once every write end is closed.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(mutex_);
            into.append(buffer, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
        ::close(fd);
    }

    // Declared before the threads on purpose: members are initialised in this order, and the
    // readers use the mutex, the condition and the strings as soon as they start.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string out_, err_;
    std::thread out_reader_, err_reader_;
};

}  // namespace detail

namespace {

// Starts the server with the given environment and arguments; its standard input is
// /dev/null, its output goes to the two returned pipe ends.
pid_t spawn_server(const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& args, int* out_fd, int* err_fd) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps these descriptors out of other children started meanwhile; one holding a
    // write end would keep the reader from seeing the end. The dup2 copies at 1 and 2 do not carry
    // the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    const std::string program = server_binary().string();
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into `argv_text`, which must not change or go away before posix_spawn
    // returns; `env_text` and `envp` follow the same rule.
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = child_environment(env);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    *out_fd = out_pipe[0];
    *err_fd = err_pipe[0];
    return pid;
}

}  // namespace

fs::path server_binary() { return PITCHWELL_SERVER_BINARY; }

std::string write_sample_client(const fs::path& dir) {
    const std::string index =
        "<!doctype html><html><head><title>Pitchwell</title></head>"
        "<body><div id=\"root\"></div><script "
        "src=\"/assets/index-T3st.js\"></script></body></html>\n";
    // Creates `dir` too if needed, so it must come before the files. Each stream below is a
    // temporary that is flushed and closed at the end of its statement.
    fs::create_directories(dir / "assets");
    std::ofstream(dir / "index.html") << index;
    std::ofstream(dir / "assets" / "index-T3st.js") << "console.log('pitchwell');\n";
    std::ofstream(dir / "app.webmanifest") << "{\"name\":\"Pitchwell\"}\n";
    std::ofstream(dir / "robots.txt") << "User-agent: *\n";
    return index;
}

ServerProcess::ServerProcess(ServerOptions options) {
    if (options.data_dir) {
        data_dir_ = *options.data_dir;
    } else {
        own_data_ = std::make_unique<TempDir>("pitchwell-data");
        data_dir_ = own_data_->path();
    }
    if (options.dist_dir) {
        dist_dir_ = *options.dist_dir;
    } else {
        own_dist_ = std::make_unique<TempDir>("pitchwell-dist");
        dist_dir_ = own_dist_->path();
        write_sample_client(dist_dir_);
    }
    std::map<std::string, std::string> env{
        {"PORT", "0"}, {"DATA_DIR", data_dir_.string()}, {"DIST_DIR", dist_dir_.string()}};
    // Applied last, so a caller can replace even PORT or DATA_DIR, or unset one with an empty
    // value.
    for (const auto& [name, value] : options.env) env[name] = value;

    int out_fd = -1, err_fd = -1;
    pid_ = spawn_server(env, {}, &out_fd, &err_fd);
    output_ = std::make_unique<detail::OutputCollector>(out_fd, err_fd);

    // The newline is part of the match so that a line read in two pieces cannot give a wrong port:
    // "...:41" of "...:41873/" does not match yet.
    static const std::regex listening(R"(listening on http://[^ ]*:(\d+)/\n)");
    int listened_on = 0;
    const bool listens = output_->wait_until(
        // Read under the collector's lock: the output grows (and moves) while the server runs.
        [&](const std::string& out, const std::string&) {
            std::smatch match;
            if (!std::regex_search(out, match, listening)) return false;
            listened_on = std::stoi(match[1]);
            return true;
        },
        [&] {
            // Polling here reaps a server that exits early. Storing the status keeps the kill()
            // below from signalling a pid that is no longer ours.
            if (auto ended = wait_for_exit(pid_, 0ms)) status_ = ended;
            return status_.has_value();
        },
        options.start_timeout);
    if (listens) port_ = static_cast<std::uint16_t>(listened_on);
    // Killing first matters twice: the destructor does not run when a constructor throws, and
    // kill() joins the readers, so errors() is complete in the message.
    if (port_ == 0) {
        kill();
        throw std::runtime_error("pitchwell-server did not start listening: " + errors());
    }
}

// The body runs before the members are destroyed, so the server has been killed before its
// temporary directories are removed.
ServerProcess::~ServerProcess() { kill(); }

std::string ServerProcess::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string ServerProcess::origin() const { return "http://" + host(); }

ExitStatus ServerProcess::stop(int signal, std::chrono::milliseconds timeout) {
    // Once a status is stored no signal is sent, since the system may have given the pid to
    // another process.
    if (!status_) {
        ::kill(pid_, signal);
        status_ = wait_for_exit(pid_, timeout);
    }
    // A server that outlasts `timeout` is then reported as ended by signal 9, not by the signal
    // asked for.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        status_ = wait_for_exit(pid_, 10s);
    }
    // Everything the server wrote before it ended is read before anyone looks at it.
    output_->finish();
    return status_.value_or(ExitStatus{});
}

ExitStatus ServerProcess::kill() { return stop(SIGKILL); }

std::string ServerProcess::output() const { return output_->out(); }

std::string ServerProcess::errors() const { return output_->err(); }

bool ServerProcess::wait_for_output(std::string_view text,
                                    std::chrono::milliseconds timeout) const {
    // Searches everything written since the start, so text already printed matches at once. The
    // exit of the server does not cut the wait short.
    return output_->wait_until(
        [&](const std::string& out, const std::string&) {
            return out.find(text) != std::string::npos;
        },
        [] { return false; }, timeout);
}

bool ServerProcess::wait_for_errors(std::string_view text,
                                    std::chrono::milliseconds timeout) const {
    return output_->wait_until(
        [&](const std::string&, const std::string& err) {
            return err.find(text) != std::string::npos;
        },
        [] { return false; }, timeout);
}

FinishedRun run_server_to_exit(const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& args,
                               std::chrono::milliseconds timeout) {
    int out_fd = -1, err_fd = -1;
    const pid_t pid = spawn_server(env, args, &out_fd, &err_fd);
    // Must exist before the wait: a child writing more than a pipe holds would otherwise block and
    // never exit.
    detail::OutputCollector output(out_fd, err_fd);
    auto status = wait_for_exit(pid, timeout);
    if (!status) {
        ::kill(pid, SIGKILL);
        status = wait_for_exit(pid, 10s);
    }
    output.finish();
    return {status.value_or(ExitStatus{}), output.out(), output.err()};
}

}  // namespace pitchwell::testkit
