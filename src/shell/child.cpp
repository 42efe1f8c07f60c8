/*
 * Starts a child process and turns its output and its end into events on a channel.
 * Command::spawn() creates one reader thread per output pipe and a detached watcher, which send
 * into the same channel. The watcher joins the readers before it sends Terminated and closes the
 * channel, so the end comes after the output. The Child handle and the watcher share a Process,
 * whose mutex keeps kill() from signalling a pid that has already been reaped.
 */
#include "shell/child.h"

#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/paths.h"

namespace pitchwell::shell {

namespace detail {
// Shared by the Child handle and the watcher. The pid and descriptor are set before the watcher
// starts; reaped is guarded by the mutex, and once it is true the system may give the pid to
// another process.
struct Process {
    pid_t pid = -1;
    int stdin_fd = -1;
    std::mutex mutex;
    std::condition_variable reaped_changed;
    bool reaped = false;
};
}  // namespace detail

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls here.
void die_with_parent(gpointer parent_pid) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request took effect.
    if (getppid() != *static_cast<const pid_t*>(parent_pid)) _exit(1);
}

// Line selects the event type, so one function serves both pipes. Either terminator ends a line:
// reading "one\r\ntwo" sends "one\r", then "\n", and keeps "two" pending until its terminator or
// the end of the pipe. The result of send() is ignored, so the pipe is still drained after the
// channel is closed and the child does not block on a full pipe.
template <class Line>
void read_lines(int fd, const ChildEvents& events) {
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            events->send(ChildError{std::string("reading child output: ") + g_strerror(errno)});
            break;
        }
        if (n == 0) break;
        std::size_t start = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            if (buffer[i] != '\n' && buffer[i] != '\r') continue;
            pending.append(buffer + start, i + 1 - start);
            events->send(Line{std::move(pending)});
            pending.clear();
            start = i + 1;
        }
        pending.append(buffer + start, static_cast<std::size_t>(n) - start);
    }
    // Text left without a terminator is still delivered, after a read error too.
    if (!pending.empty()) events->send(Line{std::move(pending)});
    close(fd);
}

// An exit with status 3 gives code 3 and no signal; death by SIGKILL gives signal 9 and no code.
Terminated termination(int status) {
    if (WIFEXITED(status)) return {WEXITSTATUS(status), std::nullopt};
    if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
    return {};
}

// Waits for the exit without reaping, so that kill() never signals a reused pid, then reaps,
// drains both pipes and reports the end.
void watch(const std::shared_ptr<detail::Process>& process, const ChildEvents& events,
           std::thread out, std::thread err) {
    siginfo_t info{};
    // This long wait is made without the mutex, so kill() can take it meanwhile.
    while (waitid(P_PID, process->pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
        std::lock_guard lock(process->mutex);
        while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
        process->reaped = true;
        close(process->stdin_fd);
    }
    // Waiters are released before the joins: a reader may be blocked in send() until someone
    // receives, and kill() must not depend on that.
    process->reaped_changed.notify_all();
    out.join();
    err.join();
    events->send(termination(status));
    events->close();
}

}  // namespace

pid_t Child::pid() const { return process_->pid; }

void Child::kill() {
    std::unique_lock lock(process_->mutex);
    if (process_->reaped) return;
    ::kill(process_->pid, SIGKILL);
    // Waiting releases the mutex, which the watcher needs in order to reap the child and set the
    // flag.
    process_->reaped_changed.wait(lock, [&] { return process_->reaped; });
}

Command Command::sidecar(std::string_view name) { return Command(paths::executable_dir() / name); }

Command& Command::env(std::string key, std::string value) {
    env_.emplace_back(std::move(key), std::move(value));
    return *this;
}

Command& Command::arg(std::string value) {
    args_.push_back(std::move(value));
    return *this;
}

std::pair<ChildEvents, Child> Command::spawn() const {
    g_auto(GStrv) envp = g_get_environ();
    // g_environ_setenv consumes the array it is given and may return a different one, so the
    // result must replace envp.
    for (const auto& [key, value] : env_)
        envp = g_environ_setenv(envp, key.c_str(), value.c_str(), TRUE);
    const std::string program = program_.string();
    std::vector<const gchar*> argv{program.c_str()};
    for (const auto& a : args_) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    GPid pid = -1;
    gint in = -1, out = -1, err = -1;
    g_autoptr(GError) error = nullptr;
    // Read by the child from its copy of this frame.
    pid_t parent = getpid();
    // G_SPAWN_DO_NOT_REAP_CHILD leaves reaping to watch() and makes the child a direct one; with
    // an intermediate process the getppid() check in die_with_parent() would fail.
    const bool started = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv.data()), envp,
                                                  G_SPAWN_DO_NOT_REAP_CHILD, die_with_parent,
                                                  &parent, &pid, &in, &out, &err, &error);
    if (!started) throw std::runtime_error(error->message);

    auto process = std::make_shared<detail::Process>();
    process->pid = pid;
    process->stdin_fd = in;
    auto events = std::make_shared<Channel<ChildEvent>>();
    std::thread out_reader(read_lines<StdoutLine>, out, events);
    std::thread err_reader(read_lines<StderrLine>, err, events);
    // The threads hold their own shared pointers, so the caller may drop the Child or the events
    // while the child runs.
    std::thread(watch, process, events, std::move(out_reader), std::move(err_reader)).detach();
    return {events, Child(process)};
}

}  // namespace pitchwell::shell
