#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "lib.h"
#include "support/temp_dir.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

using pitchwell::test::TempDir;

using namespace std::chrono_literals;

namespace {

// A socket on 127.0.0.1 (port 0: one the system picks), listening, closed when it goes out of
// scope.
class Listener {
  public:
    // The port is recorded only once bind, listen and getsockname have succeeded in that order;
    // after a failure port() stays 0. For port 0, getsockname puts the system's choice into
    // address.
    explicit Listener(std::uint16_t port = 0) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~Listener() { close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_;
    std::uint16_t port_ = 0;
};

// The kernel completes the connection for a listening socket by itself, so the other side need not
// have called accept yet.
bool accepts_connection(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Killing in the destructor also covers a failed ASSERT, which returns from the test early.
struct Sidecar {
    shell::ChildEvents events;
    shell::Child child;
    ~Sidecar() { child.kill(); }
};

// The result is built directly in the caller's variable, so ~Sidecar runs once, at the end of the
// test; a destroyed temporary would kill the child.
Sidecar sidecar(const char* mode, std::uint16_t port,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    shell::Command command(PITCHWELL_TEST_SIDECAR);
    command.env("PITCHWELL_TEST_SIDECAR", mode).env("PORT", std::to_string(port));
    for (auto& [key, value] : env) command.env(key, value);
    auto [events, child] = command.spawn();
    return {events, child};
}

TEST(ListeningPort, OnlyTheServersListeningLineOnTheLoopbackHost) {
    // 1 and 65535 are the ends of the range; 65536 cut to 16 bits would read as 0. The slash after
    // the port is required, the line end is not. The text must start the line, or a logged request
    // repeating it in its path would count.
    const struct {
        const char* line;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"listening on http://127.0.0.1:8787/\n", 8787},
        {"listening on http://127.0.0.1:1/", 1},
        {"listening on http://127.0.0.1:65535/\r", 65535},
        {"listening on http://127.0.0.1:0/\n", std::nullopt},
        {"listening on http://127.0.0.1:65536/\n", std::nullopt},
        {"listening on http://127.0.0.1:8787\n", std::nullopt},
        {"listening on http://0.0.0.0:8787/\n", std::nullopt},
        {"listening on http://127.0.0.1:87a7/\n", std::nullopt},
        {"GET /listening on http://127.0.0.1:8787/ 404\n", std::nullopt},
        {" listening on http://127.0.0.1:8787/\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher::listening_port(c.line), c.port) << c.line;
}

TEST(AwaitListening, ThePortIsTheOneTheChildSaysItListensOn) {
    // With port 0 the test cannot know the port beforehand, so the answer has to come from the
    // child's output.
    Sidecar server = sidecar("serve", 0);
    const launcher::ServerStart start = launcher::await_listening(*server.events, nullptr, 10s);
    ASSERT_TRUE(start.port);
    EXPECT_FALSE(start.ended);
    EXPECT_TRUE(accepts_connection(*start.port));
}

// The take-over: another process listens on the remembered port before the server binds it. The
// wait never answers with that port; it ends, at once, with the server's own end.
TEST(AwaitListening, AForeignListenerOnThePortIsNeverTakenForTheServer) {
    Listener foreign;
    // With 0 the child would bind a free port and there would be no conflict to test.
    ASSERT_NE(foreign.port(), 0);
    Sidecar server = sidecar("serve", foreign.port());
    const auto before = std::chrono::steady_clock::now();
    // The 60 s deadline is twice the 30 s allowed below, so a wait that merely timed out fails the
    // test.
    const launcher::ServerStart start = launcher::await_listening(*server.events, nullptr, 60s);
    EXPECT_FALSE(start.port);
    ASSERT_TRUE(start.ended);
    EXPECT_EQ(start.ended->code, 1);
    ASSERT_FALSE(start.errors.empty());
    EXPECT_NE(start.errors.back().find("cannot listen"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // not the deadline
}

TEST(AwaitListening, AChildThatEndsEndsTheWaitWithWhatItSaid) {
    Sidecar server =
        sidecar("fail", 0, {{"PITCHWELL_TEST_SIDECAR_REASON", "pitchwell-server: no way"}});
    const launcher::ServerStart start = launcher::await_listening(*server.events, nullptr, 60s);
    EXPECT_FALSE(start.port);
    ASSERT_TRUE(start.ended);
    EXPECT_EQ(start.ended->code, 1);
    // The line keeps the newline the child wrote.
    EXPECT_EQ(start.errors, std::vector<std::string>{"pitchwell-server: no way\n"});
}

TEST(AwaitListening, ASilentChildIsGivenUpOnAtTheDeadline) {
    Sidecar server = sidecar("silent", 0);
    const launcher::ServerStart start = launcher::await_listening(*server.events, nullptr, 300ms);
    EXPECT_FALSE(start.port);
    EXPECT_FALSE(start.ended);
    // Neither a port nor an end came, so the time waited must cover the whole deadline.
    EXPECT_GE(start.waited, 300ms);
}

TEST(ParsePort, AcceptsOnlyAStoredPort) {
    // One trailing newline is accepted, but a leading space or sign is not, nor a number outside 1
    // to 65535.
    const struct {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"8787\n", 8787},     {"65535", 65535},        {"", std::nullopt},
        {"0", std::nullopt},  {"65536", std::nullopt}, {"87a7", std::nullopt},
        {"-1", std::nullopt}, {" 80", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher::parse_port(c.text), c.port) << c.text;
}

TEST(RememberedPort, KeptForTheNextStartAndUnreadableOnesIgnored) {
    TempDir dir;
    EXPECT_FALSE(launcher::remembered_port(dir.path()));
    launcher::remember_port(dir.path(), 8123);
    EXPECT_EQ(launcher::remembered_port(dir.path()), 8123);
    // The second port must replace the first, not be added after it.
    launcher::remember_port(dir.path(), 9001);
    EXPECT_EQ(launcher::remembered_port(dir.path()), 9001);
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next read sees the new text.
    std::ofstream(dir.path() / "last-port") << "not a port";
    EXPECT_FALSE(launcher::remembered_port(dir.path()));
}

}  // namespace
