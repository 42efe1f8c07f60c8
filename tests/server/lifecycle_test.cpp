// The server's life as a process: clean stops on signals, the request log, what never appears
// in the output, and clients that hold a connection without finishing a request.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "http_client.h"
#include "server_process.h"

using namespace pitchwell::testkit;
using namespace std::chrono_literals;

namespace {

TEST(LifecycleTest, SigtermAndSigintStopCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServerProcess server;
        HttpClient http(server.port());
        ASSERT_EQ(http.get("/").status, 200);  // an open keep-alive connection does not hold it up
        EXPECT_EQ(server.stop(signal), (ExitStatus{true, 0, 0}));
        EXPECT_EQ(server.errors(), "");
    }
}

TEST(LifecycleTest, LogsOneLinePerRequest) {
    ServerProcess server;
    HttpClient http(server.port());
    http.get("/");
    http.get("/assets/index-T3st.js?cache=bust");
    http.get("/api/nope");
    http.request("POST", "/api/auth/login", "{bad");
    server.stop();

    std::istringstream lines(server.output());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "listening on http://127.0.0.1:" + std::to_string(server.port()) + "/");
    std::vector<std::string> requests;
    while (std::getline(lines, line)) requests.push_back(line);
    ASSERT_EQ(requests.size(), 4u) << server.output();
    const std::pair<const char*, const char*> expected[] = {
        {"GET / 200", "/"},
        {"GET /assets/index-T3st.js 200", "query left out"},
        {"GET /api/nope 404", "api"},
        {"POST /api/auth/login 400", "refused"},
    };
    static const std::regex shape(R"([A-Z]+ \S+ \d{3} \d+\.\dms)");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].second);
        EXPECT_TRUE(std::regex_match(requests[i], shape)) << requests[i];
        EXPECT_EQ(requests[i].rfind(expected[i].first, 0), 0u) << requests[i];
    }
}

TEST(LifecycleTest, NoSecretPasswordOrTokenInTheOutput) {
    const std::string secret = "Secret-Given-To-The-Server-7Q";
    const std::string password = "Password-Typed-By-Ann-9Z";
    std::string token;
    TempDir data("pitchwell-quiet");
    for (bool given_secret : {true, false}) {
        SCOPED_TRACE(given_secret);
        ServerOptions options;
        options.data_dir = data.path() / (given_secret ? "given" : "kept");
        if (given_secret) options.env["SESSION_SECRET"] = secret;
        ServerProcess server(options);
        HttpClient http(server.port());
        const nlohmann::json account{{"username", "ann-logged"}, {"password", password}};
        ASSERT_EQ(http.post("/api/auth/register", account).status, 201);
        token = http.session_cookie().value();
        http.post("/api/auth/logout");
        http.post("/api/auth/login",
                  {{"username", "ann-logged"}, {"password", "wrong-" + password}});
        http.post("/api/auth/login", account);
        http.get("/api/auth/session?token=" + token);
        http.request("POST", "/api/auth/login", "{\"password\":\"" + password);
        server.stop();

        std::string output = server.output() + server.errors();
        std::vector<std::string> hidden{password, token, *http.session_cookie(), "ann-logged"};
        if (given_secret) {
            hidden.push_back(secret);
        } else {
            std::ifstream file(*options.data_dir / "session-secret");
            std::string kept;
            std::getline(file, kept);
            hidden.push_back(kept);
        }
        for (const auto& text : hidden) {
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(output.find(text), std::string::npos) << text << " in:\n" << output;
        }
    }
}

// Started with its output on a pipe whose reader goes away after the "listening" line, as when
// the output is piped into a program that stops reading.
TEST(LifecycleTest, OutputNobodyReadsAnyMoreDoesNotStopTheServer) {
    TempDir data("pitchwell-unread-data");
    TempDir dist("pitchwell-unread-dist");
    write_sample_client(dist.path());
    std::vector<std::string> env{"PORT=0", "DATA_DIR=" + data.path().string(),
                                 "DIST_DIR=" + dist.path().string(), "SESSION_SECRET=s"};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = server_binary().string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));

    for (int i = 0; i < 2; ++i) {
        int answered = 0;  // none: the server closed the connection
        try {
            answered = HttpClient(port).get("/robots.txt").status;
        } catch (const std::exception&) {
        }
        EXPECT_EQ(answered, 200) << "request " << i;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(LifecycleTest, TricklingClientIsDroppedWhileOthersAreServed) {
    ServerProcess server;
    RawConnection slow(server.port());
    const std::string request = "GET / HTTP/1.1\r\nHost: " + server.host() +
                                "\r\nX-Pad: " + std::string(200, 'a') + "\r\n\r\n";
    // One byte every 100 ms would take 25 s to finish the request.
    bool dropped = false;
    HttpClient other(server.port());
    for (std::size_t i = 0; i < request.size() && !dropped; ++i) {
        dropped = !slow.send(request.substr(i, 1)) || slow.closed_within(100ms);
        if (i % 20 == 0) {
            EXPECT_EQ(other.get("/robots.txt").status, 200);
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(server.wait_for_errors("dropped a connection", 5s)) << server.errors();
}

TEST(LifecycleTest, ConnectionsBeyondTheCapAreClosedUntilOthersEnd) {
    constexpr int kCap = 256;
    ServerProcess server;
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < kCap; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
    RawConnection extra(server.port());
    EXPECT_TRUE(extra.closed_within(3s));
    EXPECT_TRUE(server.wait_for_errors("too many open connections", 3s));

    held.resize(kCap - 8);
    // The server notices the ends as they arrive; a new client is served once it has.
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        try {
            served = HttpClient(server.port()).get("/robots.txt").status == 200;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_TRUE(served);
}

TEST(LifecycleTest, ManyConnectionsAtOnceAreAllServed) {
    ServerProcess server;
    constexpr int kClients = 32;
    constexpr int kRequests = 20;
    std::vector<int> ok(kClients, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            HttpClient http(server.port());
            for (int i = 0; i < kRequests; ++i) {
                const bool api = i % 2 == 0;
                const auto answer = http.get(api ? "/api/auth/session" : "/robots.txt");
                ok[c] += answer.status == 200 && (api ? answer.json()["loggedIn"] == false
                                                      : answer.body == "User-agent: *\n");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(ok[c], kRequests) << "client " << c;
}

}  // namespace
