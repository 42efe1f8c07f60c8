#include "log.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace pitchwell::http {
namespace {

void write_line(int fd, std::string line) {
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) return;  // nobody reads the output any more; the server carries on
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void log_request(std::string_view method, std::string_view path, unsigned status,
                 double milliseconds) {
    char figures[48];
    // Cannot fail or be cut: two numbers in 48 bytes.
    (void)std::snprintf(figures, sizeof figures, " %u %.1fms", status, milliseconds);
    std::string line;
    line.reserve(method.size() + path.size() + sizeof figures + 1);
    line.append(method).append(" ").append(path).append(figures);
    write_line(STDOUT_FILENO, std::move(line));
}

void log_info(std::string_view line) { write_line(STDOUT_FILENO, std::string(line)); }

void log_problem(std::string_view line) { write_line(STDERR_FILENO, std::string(line)); }

}  // namespace pitchwell::http
