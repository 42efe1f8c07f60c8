#pragma once
// Test kit: runs the real pitchwell-server as a child process on a free port, with a temporary
// data directory and a tiny temporary client directory unless told otherwise.
//
//   pitchwell::testkit::ServerProcess server;             // started and listening
//   pitchwell::testkit::HttpClient client(server.port()); // see http_client.h
//   server.stop();                                        // SIGTERM, wait, exit status
//
// Restarting on the same data: keep a TempDir and pass its path as `data_dir` to each start.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace pitchwell::testkit {

namespace detail {
class OutputCollector;
}

// The pitchwell-server built with these tests.
std::filesystem::path server_binary();

// A fresh directory, removed with everything in it when the object goes.
using pitchwell::test::TempDir;

// Writes a small client build into `dir`: index.html, app.webmanifest, robots.txt and
// assets/index-T3st.js; returns the text of index.html.
std::string write_sample_client(const std::filesystem::path& dir);

// How a process ended.
struct ExitStatus {
    bool exited = false;  // by exit(); else by a signal
    int code = -1;        // exit code when exited
    int signal = 0;       // terminating signal otherwise
    bool operator==(const ExitStatus&) const = default;
};

struct ServerOptions {
    std::optional<std::filesystem::path> data_dir;  // default: a new temporary directory
    std::optional<std::filesystem::path> dist_dir;  // default: a temporary sample client
    // Set on top of the defaults (PORT=0, DATA_DIR, DIST_DIR); the test runner's own HOST,
    // PORT, DATA_DIR, DIST_DIR and SESSION_SECRET are never inherited. An empty value leaves a
    // variable unset.
    std::map<std::string, std::string> env;
    std::chrono::milliseconds start_timeout{10000};
};

class ServerProcess {
  public:
    // Starts the server and waits for its "listening on" line. Throws std::runtime_error with
    // the server's standard error when it exits or does not listen in time.
    explicit ServerProcess(ServerOptions options = {});
    // Kills a server still running (SIGKILL) and removes the temporary directories it made.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    std::string host() const;    // the Host header value, "127.0.0.1:PORT"
    std::string origin() const;  // "http://127.0.0.1:PORT"
    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& dist_dir() const { return dist_dir_; }
    pid_t pid() const { return pid_; }

    // Sends `signal` and waits for the end (SIGKILL after `timeout`); output() and errors() then
    // hold everything the server wrote. Later calls return the same status.
    ExitStatus stop(int signal = SIGTERM,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    ExitStatus kill();  // SIGKILL: nothing the server has not yet made durable survives

    // Everything the server has written so far on standard output / standard error.
    std::string output() const;
    std::string errors() const;
    // Waits until standard output contains `text`; false after `timeout`.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const;
    // The same for standard error.
    bool wait_for_errors(std::string_view text, std::chrono::milliseconds timeout) const;

  private:
    std::unique_ptr<TempDir> own_data_;
    std::unique_ptr<TempDir> own_dist_;
    std::filesystem::path data_dir_;
    std::filesystem::path dist_dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::optional<ExitStatus> status_;
    std::unique_ptr<detail::OutputCollector> output_;
};

// The end of a server run that stops by itself (a refused setting, --help).
struct FinishedRun {
    ExitStatus status;
    std::string output;
    std::string errors;
};

// Runs the server with `env` set as for ServerProcess (with no defaults added) and `args`, and
// waits at most `timeout` for it to end; a server still running then is killed and reported
// as ended by SIGKILL.
FinishedRun run_server_to_exit(
    const std::map<std::string, std::string>& env, const std::vector<std::string>& args = {},
    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

}  // namespace pitchwell::testkit
