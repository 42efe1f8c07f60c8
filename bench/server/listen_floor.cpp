// The floor for the start-up benchmarks: a program that only binds and listens on a loopback port
// (PORT, or one the system picks), says so as pitchwell-server does, and waits to be stopped.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char* port = std::getenv("PORT");
    address.sin_port = htons(static_cast<uint16_t>(port ? std::atoi(port) : 0));
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen_floor");
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%u/\n", ntohs(address.sin_port));
    std::fflush(stdout);
    ::pause();
    return 0;
}
