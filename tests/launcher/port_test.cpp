#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib.h"
#include "support/temp_dir.h"

using pitchwell_test::TempDir;

using namespace std::chrono_literals;

namespace {

// A listening socket on 127.0.0.1:port, closed when it goes out of scope.
class Listener {
  public:
    explicit Listener(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd_, 8) == 0;
    }
    ~Listener() { close(fd_); }
    bool listening() const { return listening_; }

  private:
    int fd_;
    bool listening_ = false;
};

TEST(FindFreePort, ReturnsABindableLoopbackPort) {
    const std::uint16_t port = app_lib::find_free_port();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(Listener(port).listening());
}

TEST(WaitForServer, ListenerThereAtOnceSucceedsOnTheFirstAttempt) {
    const std::uint16_t port = app_lib::find_free_port();
    Listener listener(port);
    ASSERT_TRUE(listener.listening());
    const app_lib::ServerWait wait = app_lib::wait_for_server(port, 5s);
    EXPECT_TRUE(wait.listening);
    EXPECT_EQ(wait.attempts, 1);
}

TEST(WaitForServer, ListenerAppearingLaterIsFoundByALaterAttempt) {
    const std::uint16_t port = app_lib::find_free_port();
    std::jthread late([port] {
        std::this_thread::sleep_for(400ms);
        Listener listener(port);
        std::this_thread::sleep_for(2s);
    });
    const app_lib::ServerWait wait = app_lib::wait_for_server(port, 10s);
    EXPECT_TRUE(wait.listening);
    EXPECT_GE(wait.attempts, 2);
}

TEST(WaitForServer, NoListenerGivesUpAtTheDeadline) {
    const std::uint16_t port = app_lib::find_free_port();
    const app_lib::ServerWait wait = app_lib::wait_for_server(port, 400ms);
    EXPECT_FALSE(wait.listening);
    // At most one attempt at once, 40 in the fast 200 ms and 4 in the slow ones up to 400 ms: none
    // starts after the deadline, and a busy machine only makes fewer.
    EXPECT_GE(wait.attempts, 1);
    EXPECT_LE(wait.attempts, 1 + 40 + 4);
}

TEST(WaitForServer, PollsOftenWhileTheServerStartsAndLessOftenAfter) {
    using std::chrono::milliseconds;
    const struct {
        milliseconds elapsed, pause;
    } cases[] = {{0ms, 5ms}, {199ms, 5ms}, {200ms, 50ms}, {19s, 50ms}};
    for (const auto& c : cases)
        EXPECT_EQ(app_lib::readiness_poll(c.elapsed), c.pause) << c.elapsed.count();
}

TEST(ParsePort, AcceptsOnlyAStoredPort) {
    const struct {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"8787\n", 8787},     {"65535", 65535},        {"", std::nullopt},
        {"0", std::nullopt},  {"65536", std::nullopt}, {"87a7", std::nullopt},
        {"-1", std::nullopt}, {" 80", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app_lib::parse_port(c.text), c.port) << c.text;
}

TEST(ChoosePort, ReusesTheLastPortWhileItIsFreeElseTakesANewOne) {
    TempDir dir;
    const std::uint16_t first = app_lib::choose_port(dir.path());
    EXPECT_EQ(app_lib::choose_port(dir.path()), first);

    Listener taken(first);
    ASSERT_TRUE(taken.listening());
    const std::uint16_t second = app_lib::choose_port(dir.path());
    EXPECT_NE(second, first);
    std::ifstream stored(dir.path() / "last-port");
    unsigned remembered = 0;
    stored >> remembered;
    EXPECT_EQ(remembered, second);
}

TEST(ChoosePort, AnUnreadableRememberedPortIsReplaced) {
    TempDir dir;
    std::ofstream(dir.path() / "last-port") << "not a port";
    const std::uint16_t port = app_lib::choose_port(dir.path());
    EXPECT_NE(port, 0);
    EXPECT_EQ(app_lib::choose_port(dir.path()), port);
}

}  // namespace
