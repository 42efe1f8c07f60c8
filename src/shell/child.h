#pragma once
// Child processes with piped output delivered as line events, and a handle that kills them.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shell/channel.h"

namespace pitchwell::shell {

// Each line event carries one line as read, its terminator ("\n" or "\r") included.
struct StderrLine {
    std::string bytes;
};
struct StdoutLine {
    std::string bytes;
};
struct ChildError {
    std::string message;
};
struct Terminated {
    std::optional<int> code;
    std::optional<int> signal;
};
using ChildEvent = std::variant<StderrLine, StdoutLine, ChildError, Terminated>;

// Delivers every output line, then Terminated, then closes once the child has ended and both of
// its pipes are drained.
using ChildEvents = std::shared_ptr<Channel<ChildEvent>>;

namespace detail {
struct Process;
}

class Child {
  public:
    explicit Child(std::shared_ptr<detail::Process> process) : process_(std::move(process)) {}
    pid_t pid() const;
    // SIGKILL, then waits until the child is reaped; a child that already ended is left alone.
    void kill();

  private:
    std::shared_ptr<detail::Process> process_;
};

class Command {
  public:
    explicit Command(std::filesystem::path program) : program_(std::move(program)) {}
    // The program of that name in the directory of this process's own executable.
    static Command sidecar(std::string_view name);

    // Added to (or replacing in) the inherited environment, in call order.
    Command& env(std::string key, std::string value);
    // Appended to the program's arguments.
    Command& arg(std::string value);

    // Starts the program with its arguments and piped standard streams. The child is killed when
    // the calling thread ends, so spawn from a thread that lives as long as the child should.
    // Throws std::runtime_error with the system's reason when the program cannot be started.
    std::pair<ChildEvents, Child> spawn() const;

  private:
    std::filesystem::path program_;
    std::vector<std::string> args_;
    std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace pitchwell::shell
