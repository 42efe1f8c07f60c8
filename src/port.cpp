#include "port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fatal.h"
#include "log_target.h"
#include "shell/log.h"
#include "text.h"

namespace app_lib {

namespace {

const char* const kLastPortFile = "last-port";

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

bool bind_loopback(const Socket& s, std::uint16_t port) {
    const sockaddr_in address = loopback(port);
    return s.fd() >= 0 &&
           ::bind(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool accepts_connection(std::uint16_t port) {
    Socket s;
    const sockaddr_in address = loopback(port);
    return s.fd() >= 0 &&
           ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::uint16_t find_free_port() {
    Socket probe;
    if (!bind_loopback(probe, 0)) fatal("failed to find a free port", errno_text(errno));
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        fatal(kCannotFail, errno_text(errno));
    }
    return ntohs(bound.sin_port);
}

bool port_is_free(std::uint16_t port) {
    Socket probe;
    const int on = 1;
    if (probe.fd() < 0 || ::setsockopt(probe.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return false;
    }
    return bind_loopback(probe, port) && ::listen(probe.fd(), 1) == 0;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint16_t choose_port(const std::filesystem::path& data_dir) {
    const auto file = data_dir / kLastPortFile;
    std::ostringstream stored;
    stored << std::ifstream(file).rdbuf();
    const std::optional<std::uint16_t> last = parse_port(stored.str());
    const std::uint16_t port = last && port_is_free(*last) ? *last : find_free_port();
    if (port != last) {
        std::ofstream out(file, std::ios::trunc);
        out << port << '\n';
        if (!out.flush())
            shell::log(kLogTarget, shell::Level::Warn,
                       "cannot remember the port in " + file.string());
    }
    return port;
}

ServerWait wait_for_server(std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + timeout;
    ServerWait wait;
    for (auto now = start; now < deadline; now = std::chrono::steady_clock::now()) {
        ++wait.attempts;
        if (accepts_connection(port)) {
            wait.listening = true;
            return wait;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
        std::this_thread::sleep_for(readiness_poll(elapsed));
    }
    return wait;
}

}  // namespace app_lib
