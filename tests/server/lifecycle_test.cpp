// The server's life as a process: clean stops on signals, the request log, what never appears
// in the output, and clients that hold a connection without finishing a request.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <regex>
#include <sstream>
#include <thread>

#include "http_client.h"
#include "server_process.h"

using namespace pitchwell::testkit;
using namespace std::chrono_literals;

namespace {

// A process's peak resident memory (VmHWM) in KiB.
std::int64_t peak_memory_kib(pid_t pid) {
    // The kernel writes this file afresh at each read, so two calls on the same process give two
    // comparable figures.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label must stand at the very start of the line. The number after it is padded with
        // blanks, which stoll skips, and it stops before the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    }
    // Reached when the file can't be opened or has no such line, for instance because the process
    // is gone.
    return -1;
}

TEST(LifecycleTest, SigtermAndSigintStopCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Stopping ends the process, so each signal gets a server of its own.
        ServerProcess server;
        HttpClient http(server.port());
        ASSERT_EQ(http.get("/").status, 200);  // an open keep-alive connection does not hold it up
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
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
    // The output is examined only after the stop, when the server can't add another line to it.
    server.stop();

    std::istringstream lines(server.output());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "listening on http://127.0.0.1:" + std::to_string(server.port()) + "/");
    std::vector<std::string> requests;
    while (std::getline(lines, line)) requests.push_back(line);
    // This has to be an assertion that ends the test: the loop below indexes the four entries of
    // `expected` by the number of lines found.
    ASSERT_EQ(requests.size(), 4u) << server.output();
    const std::pair<const char*, const char*> expected[] = {
        {"GET / 200", "/"},
        {"GET /assets/index-T3st.js 200", "query left out"},
        {"GET /api/nope 404", "api"},
        {"POST /api/auth/login 400", "refused"},
    };
    // Method, path without blanks, three-digit status, then a time with exactly one decimal, as in
    // "GET / 200 0.4ms". The whole line has to match, so nothing may follow the time.
    static const std::regex shape(R"([A-Z]+ \S+ \d{3} \d+\.\dms)");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].second);
        EXPECT_TRUE(std::regex_match(requests[i], shape)) << requests[i];
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check. The time differs from run to run and is left to the pattern above.
        EXPECT_EQ(requests[i].rfind(expected[i].first, 0), 0u) << requests[i];
    }
}

TEST(LifecycleTest, NoSecretPasswordOrTokenInTheOutput) {
    const std::string secret = "Secret-Given-To-The-Server-7Q";
    const std::string password = "Password-Typed-By-Ann-9Z";
    std::string token;
    // Declared outside the loop so that it outlives both servers. Each pass has its own
    // subdirectory, so the same user name can be registered twice.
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
        // Copied now because the later login sets a new session cookie. Both tokens are searched
        // for below.
        token = http.session_cookie().value();
        http.post("/api/auth/logout");
        // The wrong password contains the right one, so a log line that repeated the failed
        // attempt would be caught by the same search.
        http.post("/api/auth/login",
                  {{"username", "ann-logged"}, {"password", "wrong-" + password}});
        http.post("/api/auth/login", account);
        // Puts the token in the query string, where a log of the full request target would show
        // it.
        http.get("/api/auth/session?token=" + token);
        // The JSON breaks off inside the password string, so an error message that quoted the bad
        // body would show the password.
        http.request("POST", "/api/auth/login", "{\"password\":\"" + password);
        server.stop();

        std::string output = server.output() + server.errors();
        std::vector<std::string> hidden{password, token, *http.session_cookie(), "ann-logged"};
        if (given_secret) {
            hidden.push_back(secret);
        } else {
            // Without SESSION_SECRET in its environment the server keeps a secret in its data
            // directory. It is read from there to be searched for like the others.
            std::ifstream file(*options.data_dir / "session-secret");
            std::string kept;
            std::getline(file, kept);
            hidden.push_back(kept);
        }
        for (const auto& text : hidden) {
            // An empty string is found at position 0 of any text, so a secret file that could not
            // be read would otherwise look like a leak.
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
    // These pointers lead into the strings of `env`, which must stay unchanged until the process
    // has been spawned.
    for (auto& entry : env) envp.push_back(entry.data());
    // A null pointer marks the end of the environment, as it does for argv below.
    envp.push_back(nullptr);
    const std::string program = server_binary().string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    int out[2];
    // With O_CLOEXEC the child loses both original ends when the program starts, and keeps only
    // the copy made on descriptor 1. If it inherited the read end, the pipe would still have a
    // reader after the test closes its own.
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
    // Read byte by byte so that nothing beyond the first line is consumed. The test has closed its
    // own write end, so if the server dies early the read returns 0 and the loop ends instead of
    // hanging.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // The address holds an earlier colon after "http", so the last one is taken. From there stoi
    // reads the port and stops at the slash.
    const auto colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));

    // The first request may be answered before its log line meets the closed pipe. The second, on
    // a new connection, shows that the server lived through that write.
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
    // Collects the child, so that it doesn't stay behind as a zombie, and gives its status. Death
    // by a signal such as SIGPIPE would make WIFEXITED false.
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
        // Waiting for the close is also the pause between bytes. A failed send counts as dropped
        // too, since the server may close between two waits.
        dropped = !slow.send(request.substr(i, 1)) || slow.closed_within(100ms);
        // With a byte every 100 ms this asks about every two seconds, on the one client opened
        // before the loop.
        if (i % 20 == 0) {
            EXPECT_EQ(other.get("/robots.txt").status, 200);
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(server.wait_for_errors("dropped a connection", 5s)) << server.errors();
}

// Four clients each stream up to 64 MiB of a line that never ends: chunk extensions, one trailer
// field, or trailer fields without end. Each is refused near its limit, so the server's memory
// stays where it was.
TEST(LifecycleTest, EndlessChunkExtensionsAndTrailersAreRefusedInBoundedMemory) {
    ServerProcess server;
    // One ordinary request goes first, so that memory taken for serving at all is already in the
    // starting figure.
    ASSERT_EQ(HttpClient(server.port()).get("/robots.txt").status, 200);
    // The peak never falls while the server runs, so memory taken during the test and given back
    // before the second reading still shows.
    const std::int64_t before = peak_memory_kib(server.pid());
    const std::string head = "POST /api/results HTTP/1.1\r\nHost: " + server.host() +
                             "\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    struct Attack {
        std::string start;
        std::string repeated;
        int status;
    };
    // An endless line in an ordinary chunk's header gets 400, at the first chunk as well as after
    // a complete one. Once the zero-sized chunk has come, the excess counts as trailer and gets
    // 431.
    const Attack attacks[] = {
        {head + "2;e=", std::string(64 * 1024, 'a'), 400},
        {head + "2\r\n{}\r\n1;e=", std::string(64 * 1024, 'a'), 400},
        {head + "0\r\nX-T: ", std::string(64 * 1024, 'a'), 431},
        {head + "0\r\n",
         [] {
             // Built from whole lines, so the block can be sent again and again and each repeat
             // starts on a new field. It ends slightly above 64 KiB.
             std::string fields;
             while (fields.size() < 64 * 1024) fields += "X-T: aaaaaaaaaaaaaaaaaaa\r\n";
             return fields;
         }(),
         431},
    };
    // Sized before the threads start, with one slot for each, so they can write their results
    // without a lock.
    std::vector<int> statuses(std::size(attacks));
    std::vector<std::thread> attackers;
    for (std::size_t i = 0; i < std::size(attacks); ++i) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // captured by reference and stays alive until the joins below.
        attackers.emplace_back([&, i] {
            RawConnection raw(server.port());
            bool sending = raw.send(attacks[i].start);
            // Stops at the first failed send, as soon as an answer can be read, or after 64 MiB,
            // which is 1024 blocks of 64 KiB.
            for (std::size_t sent = 0; sending && sent < (64u << 20) && !raw.readable(0ms);
                 sent += attacks[i].repeated.size()) {
                sending = raw.send(attacks[i].repeated);
            }
            statuses[i] = status_of(raw.read_until_closed(5s));
        });
    }
    for (auto& attacker : attackers) attacker.join();
    for (std::size_t i = 0; i < std::size(attacks); ++i) {
        EXPECT_EQ(statuses[i], attacks[i].status) << "attack " << i;
    }
    const std::int64_t grown = peak_memory_kib(server.pid()) - before;
    std::cout << "peak memory: " << before / 1024 << " MiB before, grown by " << grown
              << " KiB under the attack\n";
    // This allows 2 MiB for each of the four clients, 8192 KiB in all, far below the 64 MiB each
    // of them is ready to send.
    EXPECT_LT(grown, 4 * 2048) << "KiB";
    EXPECT_EQ(HttpClient(server.port()).get("/robots.txt").status, 200);
}

// The tests below open this many connections to fill the server, so it has to agree with the
// server's own limit.
constexpr int kConnectionCap = 256;

// Moves on by one character after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(LifecycleTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
    ServerProcess server;
    // The blank line that ends the header is left out, so a connection that sends this stays in
    // the middle of a request.
    const std::string started = "GET /robots.txt HTTP/1.1\r\nHost: " + server.host() + "\r\n";
    RawConnection busy(server.port());
    ASSERT_TRUE(busy.send(started));
    std::this_thread::sleep_for(100ms);  // its first bytes are read before the others come
    std::vector<std::unique_ptr<RawConnection>> idle;
    // Starts at 1 because `busy` already takes a place: 255 idle connections bring the total to
    // 256.
    for (int i = 1; i < kConnectionCap; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
    }

    // This is connection 257, which is served only if another one gives way.
    EXPECT_EQ(HttpClient(server.port()).get("/robots.txt").status, 200);
    // The connections were opened in order and sent nothing, so the first in the list has been
    // idle longest and the last the shortest time.
    EXPECT_TRUE(idle.front()->closed_within(3s)) << "the longest idle made room";
    EXPECT_FALSE(idle.back()->closed_within(100ms));
    // The connection in the middle of a request was left to finish it.
    ASSERT_TRUE(busy.send("Connection: close\r\n\r\n"));
    EXPECT_EQ(status_of(busy.read_until_closed(3s)), 200);
    EXPECT_EQ(server.errors().find("too many open connections"), std::string::npos)
        << server.errors();
}

TEST(LifecycleTest, WithEveryConnectionMidRequestNewOnesAreRefusedWithOneLine) {
    ServerProcess server;
    const std::string started = "GET /robots.txt HTTP/1.1\r\nHost: " + server.host() + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> busy;
    for (int i = 0; i < kConnectionCap; ++i) {
        busy.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(busy.back()->send(started));
    }
    // Until the server has read each one's first bytes it counts it idle, and a newcomer would take
    // its place instead of being refused. Under the sanitizers, beside the other tests, reading 256
    // can take over a second; each is dropped only 5 s after it began.
    std::this_thread::sleep_for(1500ms);
    for (int i = 0; i < 20; ++i) {
        RawConnection refused(server.port());
        EXPECT_TRUE(refused.closed_within(2s)) << "attempt " << i;
    }
    // Waits for the message to arrive before counting. Counting straight away could find none yet.
    EXPECT_TRUE(server.wait_for_errors("too many open connections", 2s));
    // The refusals after the first are counted into a later line, at most one per interval.
    EXPECT_EQ(count_of(server.errors(), "too many open connections"), 1u) << server.errors();
}

// A local client holds as many idle keep-alive connections as the server takes and opens a new
// one as soon as one is closed; new clients are still served.
TEST(LifecycleTest, AnIdleFloodLeavesNewClientsServed) {
    ServerProcess server;
    // Shared between the test and the flooding thread, hence atomic.
    std::atomic<bool> flooding = true;
    std::atomic<int> reopened = 0;
    std::thread flooder([&] {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < kConnectionCap; ++i) {
            held.push_back(std::make_unique<RawConnection>(server.port()));
        }
        while (flooding) {
            for (auto& connection : held) {
                // Nothing is ever requested on these connections, so one that becomes readable is
                // taken to have been closed by the server.
                if (!connection->readable(0ms)) continue;
                // The new connection is made before the old object is destroyed by the assignment.
                connection = std::make_unique<RawConnection>(server.port());
                ++reopened;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    // Gives the flooder time to fill the server before the first new client comes.
    std::this_thread::sleep_for(300ms);
    constexpr int kClients = 50;
    int served = 0;
    for (int i = 0; i < kClients; ++i) {
        try {
            served += HttpClient(server.port()).get("/robots.txt").status == 200;
        } catch (const std::exception& e) {
            std::cout << "client " << i << ": " << e.what() << "\n";
        }
    }
    flooding = false;
    // The thread uses `server` and the two atomics, so it must end before they are destroyed.
    flooder.join();
    std::cout << "new clients served under the idle flood: " << served << " of " << kClients << " ("
              << reopened << " flood connections reopened)\n";
    EXPECT_EQ(served, kClients);
}

// CPU time a process has used so far (user and system).
std::chrono::milliseconds cpu_time(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The second field is the program's name in parentheses and may itself contain blanks or
    // parentheses. Reading starts two characters after the last one, so the first word read is
    // field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    // The index follows the kernel's numbering of the fields, where 14 is user time and 15 is
    // system time, both in clock ticks.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoll(field);
        if (i == 15) system = std::stoll(field);
    }
    // Multiplied before dividing, to keep the fraction of a second: at 100 ticks a second, 7 ticks
    // give 70 ms.
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

TEST(LifecycleTest, OutOfFileDescriptorsAcceptPausesAndSaysSoOnce) {
    ServerProcess server;
    const auto open_files = std::distance(
        std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd"),
        std::filesystem::directory_iterator());
    // Leaves room for four more descriptors than are open now, so the twelve connections below
    // can't all be accepted.
    const rlimit limit{static_cast<rlim_t>(open_files + 4), static_cast<rlim_t>(open_files + 4)};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    std::vector<std::unique_ptr<RawConnection>> held;
    // The kernel completes a connection before the server accepts it, so these can open although
    // the server has no descriptor left for them.
    for (int i = 0; i < 12; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(server.wait_for_errors("accept failed", 3s));
    // Taken once accepting has failed, so the figure covers only the time without descriptors. A
    // server that retried without pausing would use close to the whole 500 ms.
    const auto cpu_before = cpu_time(server.pid());
    std::this_thread::sleep_for(500ms);
    std::cout << "CPU while out of file descriptors: "
              << (cpu_time(server.pid()) - cpu_before).count() << " ms in 500 ms\n";
    EXPECT_EQ(count_of(server.errors(), "accept failed"), 1u) << server.errors().substr(0, 400);

    // Closing the clients lets the server free their descriptors and accept again.
    held.clear();
    bool served = false;
    // Accepting may resume only after a pause, so failures are retried, with 50 ms after each
    // exception.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        try {
            served = HttpClient(server.port()).get("/robots.txt").status == 200;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(server.wait_for_errors("accepting connections again", 3s)) << server.errors();
}

// 200 keep-alive connections of one logged-in user, driven in turn by 8 threads: every session
// check is answered on its own connection. The p99 is recorded as a figure, not judged.
TEST(LifecycleTest, TwoHundredKeepAliveConnectionsAreAllServed) {
    constexpr int kConnections = 200;
    constexpr int kThreads = 8;
    constexpr int kRounds = 5;
    ServerProcess server;
    HttpClient first(server.port());
    ASSERT_EQ(first.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
              201);
    std::vector<std::vector<double>> times(kThreads);
    std::vector<int> answered(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<HttpClient> clients;
            // Deals the connections out in steps of eight: thread 0 takes 0, 8, 16 up to 192, so
            // each thread drives 25.
            for (int c = t; c < kConnections; c += kThreads) {
                clients.emplace_back(server.port());
                clients.back().set_session_cookie(first.session_cookie());
            }
            // Each connection rests while its thread serves the other 24, then has to be usable
            // again in the next round.
            for (int round = 0; round < kRounds; ++round) {
                for (auto& client : clients) {
                    const auto start = std::chrono::steady_clock::now();
                    const auto answer = client.get("/api/auth/session");
                    times[t].push_back(std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
                    // A client that had quietly reconnected would show more than one opened
                    // connection and not be counted. The body is parsed only when the status is
                    // 200.
                    answered[t] += answer.status == 200 && answer.json()["loggedIn"] == true &&
                                   client.connections_opened() == 1;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<double> all;
    for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    // With all 1000 samples this is index 990 of the sorted times.
    const double p99 = all[all.size() * 99 / 100];
    RecordProperty("session_check_p99_ms", std::to_string(p99));
    std::cout << "session check with 200 keep-alive connections: p99 " << p99 << " ms\n";
    EXPECT_EQ(std::accumulate(answered.begin(), answered.end(), 0), kConnections * kRounds);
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
                // Alternates between the API and a static file on one connection, so a mixed-up
                // answer would fail the check of its body.
                const bool api = i % 2 == 0;
                const auto answer = http.get(api ? "/api/auth/session" : "/robots.txt");
                // No cookie was set on this client, so the session check must answer that nobody
                // is logged in.
                ok[c] += answer.status == 200 && (api ? answer.json()["loggedIn"] == false
                                                      : answer.body == "User-agent: *\n");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(ok[c], kRequests) << "client " << c;
}

}  // namespace
