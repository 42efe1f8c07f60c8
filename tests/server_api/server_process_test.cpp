// The API through the real server process: what was acknowledged survives SIGKILL, and
// concurrent clients are all counted.

#include "server_process.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "http_client.h"

namespace pitchwell::test {
namespace {

using nlohmann::json;
using testkit::HttpClient;
using testkit::ServerOptions;
using testkit::ServerProcess;
using testkit::TempDir;

json answer(int lesson, bool correct) {
    return {{"level", 2},
            {"lesson", lesson},
            {"note", "Sol"},
            {"correct", correct},
            {"timedOut", false},
            {"attempts", correct ? 1 : 2},
            {"responseTimeMs", 900},
            {"octaves", "3"},
            {"key", "Eb"},
            {"mode", "minor"}};
}

TEST(ServerProcessTest, AcknowledgedAnswersSurviveAKill) {
    TempDir data("pitchwell-durable");
    ServerOptions options;
    options.data_dir = data.path();
    std::vector<std::int64_t> acknowledged;
    std::string token;
    {
        ServerProcess server(options);
        HttpClient http(server.port());
        ASSERT_EQ(http.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
                  201);
        token = http.session_cookie().value();
        ASSERT_EQ(http.put("/api/settings", {{"defaultLevel", 2},
                                             {"iterationsPerLevel", 25},
                                             {"responseTimeSeconds", 8},
                                             {"noteNomenclature", "anglo"}})
                      .status,
                  200);
        for (int i = 0; i < 30; ++i) {
            const auto response = http.post("/api/results", answer(4, i % 10 != 0));
            ASSERT_EQ(response.status, 201) << response.body;
            acknowledged.push_back(response.json()["id"]);
        }
        server.kill();  // right after the last acknowledgement
    }

    ServerProcess server(options);
    HttpClient http(server.port());
    http.set_session_cookie(token);  // the login session is stored too
    ASSERT_EQ(http.get("/api/auth/session").json()["loggedIn"], true);
    EXPECT_EQ(http.get("/api/settings").json()["iterationsPerLevel"], 25);
    const json report = http.get("/api/results").json();
    EXPECT_EQ(report["summary"][0]["exercises"], 30);
    EXPECT_EQ(report["summary"][0]["successPercentage"], 90);
    const json lesson = report["summaryByLesson"][0];
    EXPECT_EQ(lesson["mastered"], true);  // 1 error in the last 15
    EXPECT_EQ(lesson["key"], "Eb");
    std::set<std::int64_t> recent;
    for (const auto& entry : report["recent"]) recent.insert(entry["id"].get<std::int64_t>());
    EXPECT_EQ(recent, std::set<std::int64_t>(acknowledged.begin(), acknowledged.end()));
}

TEST(ServerProcessTest, EightClientsPostingAtOnceAreAllCounted) {
    constexpr int kClients = 8;
    constexpr int kEach = 50;
    ServerProcess server;
    {
        HttpClient http(server.port());
        ASSERT_EQ(http.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
                  201);
    }
    // Each client logs in on its own connection, so eight sessions write to one user's figures.
    std::vector<HttpClient> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back(server.port());
        ASSERT_EQ(clients.back()
                      .post("/api/auth/login", {{"username", "ann"}, {"password", "pw"}})
                      .status,
                  200);
    }

    std::vector<std::vector<std::int64_t>> ids(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n) {
                const auto response =
                    clients[i].post("/api/results", answer(1 + (i + n) % 6, n % 5 != 0));
                if (response.status != 201) {
                    ADD_FAILURE() << response.status << ' ' << response.body;
                    return;
                }
                ids[i].push_back(response.json()["id"]);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<std::int64_t> distinct;
    for (const auto& list : ids) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kClients * kEach));

    const json report = clients[0].get("/api/results").json();
    EXPECT_EQ(report["summary"][0]["exercises"], kClients * kEach);
    EXPECT_EQ(report["summary"][0]["successPercentage"], 80);
    EXPECT_EQ(report["summaryByMode"][0]["exercises"], kClients * kEach);
    std::int64_t by_lesson = 0;
    for (const auto& entry : report["summaryByLesson"]) {
        by_lesson += entry["exercises"].get<std::int64_t>();
    }
    EXPECT_EQ(by_lesson, kClients * kEach);
    EXPECT_EQ(report["recent"].size(), 50u);
}

// 32 failed log-ins under random names are in the server's hands before a session check is sent.
// The check is answered while most of them still wait for their hash: it never queues behind
// one. Beyond 30 hashes a minute the flood takes turns, which slows it and refuses none.
TEST(ServerProcessTest, AFailedLogInFloodDoesNotHoldUpTheSessionCheck) {
    constexpr int kLogIns = 32;
    ServerProcess server;
    std::vector<std::unique_ptr<testkit::RawConnection>> log_ins;
    for (int i = 0; i < kLogIns; ++i) {
        const std::string body =
            json{{"username", "guess-" + std::to_string(i) + "-x7"}, {"password", "wrong"}}.dump();
        log_ins.push_back(std::make_unique<testkit::RawConnection>(server.port()));
        ASSERT_TRUE(log_ins.back()->send(
            "POST /api/auth/login HTTP/1.1\r\nHost: " + server.host() +
            "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    HttpClient http(server.port());
    EXPECT_EQ(http.get("/api/auth/session").status, 200);
    int answered = 0;
    for (auto& log_in : log_ins) answered += log_in->readable(std::chrono::milliseconds(0));
    std::cout << "log-ins answered before the session check: " << answered << " of " << kLogIns
              << "\n";
    EXPECT_LT(answered, kLogIns / 2);

    std::map<int, int> statuses;
    for (auto& log_in : log_ins) {
        ++statuses[testkit::status_of(log_in->read_until_closed(std::chrono::seconds(30)))];
    }
    // Each name failed once: none is refused for the others' failures, the last ones only waited
    // their turn.
    EXPECT_EQ(statuses[401], kLogIns) << "429: " << statuses[429];
}

// A stop during a flood of log-ins that take their turns: those not yet begun are dropped (none
// was answered, nothing of theirs is stored), so the server ends once the few under way are done
// instead of serving every turn first (a minute here).
TEST(ServerProcessTest, AStopDuringALogInFloodDropsTheLogInsNotYetBegun) {
    constexpr int kLogIns = 64;
    ServerProcess server;
    std::vector<std::unique_ptr<testkit::RawConnection>> log_ins;
    for (int i = 0; i < kLogIns; ++i) {
        const std::string body =
            json{{"username", "flood-" + std::to_string(i)}, {"password", "wrong"}}.dump();
        log_ins.push_back(std::make_unique<testkit::RawConnection>(server.port()));
        ASSERT_TRUE(log_ins.back()->send(
            "POST /api/auth/login HTTP/1.1\r\nHost: " + server.host() +
            "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    // Once the last of the first 30 is answered, the others are taking turns.
    const auto answered = [&] {
        int count = 0;
        for (auto& log_in : log_ins) count += log_in->readable(std::chrono::milliseconds(0));
        return count;
    };
    for (int wait = 0; wait < 600 && answered() < 30; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(answered(), 30);
    EXPECT_EQ(server.stop(SIGTERM, std::chrono::seconds(15)), (testkit::ExitStatus{true, 0, 0}));
    int refused = 0;
    for (auto& log_in : log_ins) {
        refused += testkit::status_of(log_in->read_until_closed(std::chrono::seconds(1))) == 401;
    }
    EXPECT_LT(refused, kLogIns) << "every log-in was served before the end";
}

// The first `count` member names of an object in the order they were written (an answer may
// carry more after the ones the client reads).
std::vector<std::string> names_in_order(const nlohmann::ordered_json& object, std::size_t count) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.items()) {
        if (names.size() < count) names.push_back(name);
    }
    return names;
}

TEST(ServerProcessTest, SettingsAndReportAnswerInTheRecordsFieldOrder) {
    using Names = std::vector<std::string>;
    const auto expect_order = [](const nlohmann::ordered_json& object, const Names& names) {
        EXPECT_EQ(names_in_order(object, names.size()), names) << object.dump();
    };
    ServerProcess server;
    HttpClient http(server.port());
    ASSERT_EQ(http.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
              201);
    const Names settings{"defaultLevel", "iterationsPerLevel", "responseTimeSeconds",
                         "noteNomenclature", "dailyGoal"};
    expect_order(nlohmann::ordered_json::parse(http.get("/api/settings").body), settings);
    expect_order(
        nlohmann::ordered_json::parse(http.put("/api/settings", {{"noteNomenclature", "anglo"},
                                                                 {"responseTimeSeconds", 8},
                                                                 {"iterationsPerLevel", 25},
                                                                 {"defaultLevel", 2}})
                                          .body),
        settings);
    ASSERT_EQ(http.post("/api/results", answer(4, true)).status, 201);

    const auto report = nlohmann::ordered_json::parse(http.get("/api/results").body);
    expect_order(report, {"summary", "summaryByMode", "summaryByLesson", "recent"});
    expect_order(report["summary"][0],
                 {"level", "exercises", "successPercentage", "avgResponseTimeMs"});
    expect_order(report["summaryByMode"][0],
                 {"mode", "exercises", "successPercentage", "avgResponseTimeMs"});
    expect_order(report["summaryByLesson"][0],
                 {"mode", "lesson", "key", "exercises", "successPercentage", "avgResponseTimeMs",
                  "mastered"});
    expect_order(report["recent"][0],
                 {"id", "createdAt", "level", "lesson", "note", "key", "mode", "octaves", "correct",
                  "timedOut", "attempts", "responseTimeMs"});
}

}  // namespace
}  // namespace pitchwell::test
