// Daily figures, export and import through the real server: the query reaches the operation, a
// download is an attachment sent as it is read, and an import may be up to 10 MiB where other
// bodies stop at 16 KiB, judged on its header before that body is read, one at a time.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "http_client.h"
#include "server_process.h"

namespace pitchwell::test {
namespace {

using nlohmann::json;
using testkit::HttpClient;
using testkit::ServerProcess;

constexpr std::size_t kImportLimit = 10 * 1024 * 1024;

class TransferProcessTest : public ::testing::Test {
  protected:
    ServerProcess server;
    HttpClient http{server.port()};

    void SetUp() override {
        ASSERT_EQ(http.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
                  201);
    }

    // The header of an import of `length` bytes, with these further fields.
    std::string import_header(std::size_t length, const std::string& fields = "") const {
        return "POST /api/results/import HTTP/1.1\r\nHost: " + server.host() +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
               "\r\n" + fields + "\r\n";
    }

    std::string session_field() const {
        return "Cookie: pitchwell_session=" + http.session_cookie().value() + "\r\n";
    }
};

// A document of one answer.
std::string one_answer_document() {
    return json{
        {"format", "pitchwell-results"},
        {"version", 2},
        {"columns",
         {"createdAt", "level", "lesson", "note", "correct", "timedOut", "attempts",
          "responseTimeMs", "octaves", "key", "mode"}},
        {"results", {{"2026-03-01T10:00:00Z", 1, 1, "Do", true, false, 1, 900, "1", "C", "major"}}}}
        .dump();
}

TEST_F(TransferProcessTest, TheDailyQueryReachesTheOperation) {
    const json result = {{"level", 1},      {"lesson", 2},       {"note", "Re"},
                         {"correct", true}, {"timedOut", false}, {"attempts", 1}};
    ASSERT_EQ(http.post("/api/results", result).status, 201);
    const auto days = http.get("/api/results/daily?days=7&tzOffset=330");
    ASSERT_EQ(days.status, 200) << days.body;
    EXPECT_EQ(days.json()["days"][0]["lesson"], 2);
    const auto refused = http.get("/api/results/daily?days=0");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), json({{"error", "days must be an integer from 1 to 366"}}));
}

TEST_F(TransferProcessTest, ExportsAreAttachmentsThatAnotherAccountImports) {
    const json result = {{"level", 1},      {"lesson", 1},       {"note", "Mi"},
                         {"correct", true}, {"timedOut", false}, {"attempts", 1}};
    ASSERT_EQ(http.post("/api/results", result).status, 201);

    const auto csv = http.get("/api/results/export?format=csv");
    EXPECT_EQ(csv.status, 200);
    EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.header("Content-Disposition"), "attachment; filename=\"pitchwell-results.csv\"");
    EXPECT_EQ(csv.header("X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(csv.body.starts_with("createdAt,level,")) << csv.body;

    const auto file = http.get("/api/results/export");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.header("Content-Type"), "application/json");
    EXPECT_EQ(file.header("Content-Disposition"),
              "attachment; filename=\"pitchwell-results.json\"");

    HttpClient bob(server.port());
    ASSERT_EQ(bob.post("/api/auth/register", {{"username", "bob"}, {"password", "pw"}}).status,
              201);
    const auto imported = bob.request("POST", "/api/results/import", file.body);
    EXPECT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(imported.json()["added"], 1);
}

TEST_F(TransferProcessTest, AnImportMayBeTenMebibytesAndNoMore) {
    const std::string document = R"({"format": "pitchwell-results", "version": 1, "results": []})";
    const std::string padded = document + std::string(kImportLimit - document.size(), ' ');
    const auto largest = http.request("POST", "/api/results/import", padded);
    EXPECT_EQ(largest.status, 200) << largest.body;

    // Refused on its Content-Length alone, before any of the body is read.
    testkit::RawConnection larger(server.port());
    ASSERT_TRUE(larger.send("POST /api/results/import HTTP/1.1\r\nHost: " + server.host() +
                            "\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(kImportLimit + 1) + "\r\n\r\n"));
    const std::string refusal = larger.read_until_closed(std::chrono::seconds(5));
    EXPECT_EQ(testkit::status_of(refusal), 413);
    EXPECT_NE(refusal.find("{\"error\":\"Import file too large (10 MiB at most)\"}"),
              std::string::npos)
        << refusal;

    HttpClient third(server.port());
    const auto posted = third.request("POST", "/api/results", std::string(16 * 1024 + 1, ' '));
    EXPECT_EQ(posted.status, 413);
    EXPECT_EQ(posted.json(), json({{"error", "Request body too large"}}));
}

// The shapes that once overflowed a thread's stack and ended the server: a row's value 131 812
// lists deep (258 KiB), and 58 230 objects deep. Refused, and the server goes on.
TEST_F(TransferProcessTest, ADeeplyNestedImportIsRefusedAndTheServerGoesOn) {
    const std::string head =
        R"({"format":"pitchwell-results","version":2,"columns":["createdAt","level","lesson",)"
        R"("note","correct","timedOut","attempts","responseTimeMs","octaves","key","mode"],)"
        R"("results":[["2026-03-01T10:00:00Z",1,1,"Do",true,false,1,900,"1","C","major"])";
    std::string objects;
    for (int i = 0; i < 58230; ++i) objects += R"({"a":)";
    objects += '1';
    objects.append(58230, '}');
    const std::string values[] = {std::string(131812, '[') + std::string(131812, ']'), objects};
    for (const std::string& value : values) {
        const std::string document = head + R"(,["2026-03-01T10:00:01Z",1,1,)" + value +
                                     R"(,true,false,1,900,"1","C","major"]]})";
        const auto refused = http.request("POST", "/api/results/import", document);
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_EQ(refused.body, R"({"error":"Invalid JSON"})");
    }
    const auto imported = http.request("POST", "/api/results/import", one_answer_document());
    EXPECT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(imported.json()["added"], 1);
}

// A document of `count` answers a second apart from 2026-03-01.
std::string answers_document(int count) {
    std::string rows;
    for (int i = 0; i < count; ++i) {
        const int minute = i / 60, second = i % 60;
        char row[160];
        std::snprintf(
            row, sizeof row,
            R"(%s["2026-03-%02dT%02d:%02d:%02dZ",1,1,"Do",true,false,1,900,"1","C","major"])",
            i == 0 ? "" : ",", 1 + minute / 1440, minute / 60 % 24, minute % 60, second);
        rows += row;
    }
    return R"({"format":"pitchwell-results","version":2,"columns":["createdAt","level","lesson",)"
           R"("note","correct","timedOut","attempts","responseTimeMs","octaves","key","mode"],)"
           R"("results":[)" +
           rows + "]}";
}

// The server's descriptors open on its database and write-ahead log files.
int database_descriptors(const ServerProcess& server) {
    int count = 0;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        count += !ec && target.filename().string().starts_with("pitchwell.db");
    }
    return count;
}

std::uintmax_t wal_bytes(const ServerProcess& server) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(server.data_dir() / "pitchwell.db-wal", ec);
    return ec ? 0 : size;
}

// Exports that their readers leave unread hold no database connection and no read snapshot: the
// pool stays within its idle limit, and after a large import, and once they are gone, the
// write-ahead log is back within its limit.
TEST_F(TransferProcessTest, SlowExportReadersHoldNoConnectionNorTheLog) {
    ASSERT_EQ(http.request("POST", "/api/results/import", answers_document(30000)).status, 200);
    const int before = database_descriptors(server);
    std::vector<std::unique_ptr<testkit::RawConnection>> readers;
    for (int i = 0; i < 30; ++i) {
        readers.push_back(std::make_unique<testkit::RawConnection>(server.port()));
        ASSERT_TRUE(readers.back()->send("GET /api/results/export HTTP/1.1\r\nHost: " +
                                         server.host() + "\r\n" + session_field() + "\r\n"));
        ASSERT_TRUE(readers.back()->readable(std::chrono::seconds(5)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // each stalls on its socket
    // A connection is three descriptors (database, log, its index), and the pool keeps ten.
    EXPECT_LE(database_descriptors(server), std::max(before, 30)) << before;

    HttpClient bob(server.port());
    ASSERT_EQ(bob.post("/api/auth/register", {{"username", "bob"}, {"password", "pw"}}).status,
              201);
    ASSERT_EQ(bob.request("POST", "/api/results/import", answers_document(30000)).status, 200);
    EXPECT_LE(wal_bytes(server), 4u << 20);
    readers.clear();
    const json result = {{"level", 1},      {"lesson", 1},       {"note", "Mi"},
                         {"correct", true}, {"timedOut", false}, {"attempts", 1}};
    ASSERT_EQ(bob.post("/api/results", result).status, 201);
    EXPECT_LE(wal_bytes(server), 4u << 20);
}

TEST_F(TransferProcessTest, AnImportWithoutASessionIsRefusedBeforeItsBodyIsSent) {
    const std::string refused_by[] = {"", "Cookie: pitchwell_session=not-a-session\r\n"};
    for (const std::string& cookie : refused_by) {
        // The header alone: the answer comes without waiting for the 10 MiB it announces.
        testkit::RawConnection raw(server.port());
        ASSERT_TRUE(raw.send(import_header(kImportLimit, cookie)));
        const std::string answer = raw.read_until_closed(std::chrono::seconds(4));
        EXPECT_EQ(testkit::status_of(answer), 401) << cookie << answer;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("{\"error\":\"Not logged in\"}"), std::string::npos) << answer;
    }
    // Bad guards are answered as early, before the session.
    testkit::RawConnection other_origin(server.port());
    ASSERT_TRUE(other_origin.send(
        import_header(kImportLimit, session_field() + "Origin: http://example.com\r\n")));
    const std::string answer = other_origin.read_until_closed(std::chrono::seconds(4));
    EXPECT_EQ(testkit::status_of(answer), 403) << answer;
}

TEST_F(TransferProcessTest, OneImportRunsAtATime) {
    const std::string document = one_answer_document();
    // The first import is let in on its header (and asked for its body, as curl waits to be).
    testkit::RawConnection first(server.port());
    ASSERT_TRUE(first.send(import_header(
        document.size(), session_field() + "Expect: 100-continue\r\nConnection: close\r\n")));
    ASSERT_TRUE(first.readable(std::chrono::seconds(4)));
    EXPECT_EQ(first.read_until_closed(std::chrono::milliseconds(200)),
              "HTTP/1.1 100 Continue\r\n\r\n");

    // While its body is still to come, another import of the same user is refused.
    HttpClient second(server.port());
    second.set_session_cookie(http.session_cookie());
    const auto refused = second.request("POST", "/api/results/import", document);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json(),
              json({{"error", "Another import is under way; try again once it has finished"}}));

    ASSERT_TRUE(first.send(document));
    const std::string answer = first.read_until_closed(std::chrono::seconds(5));
    EXPECT_EQ(testkit::status_of(answer), 200) << answer;
    EXPECT_NE(answer.find("\"added\":1"), std::string::npos) << answer;

    // Once the first is answered, the next may run.
    const auto again = second.request("POST", "/api/results/import", document);
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["duplicates"], 1);
}

TEST_F(TransferProcessTest, AnImportRefusedPartwayThroughItsBodyLetsTheNextOneIn) {
    testkit::RawConnection first(server.port());
    ASSERT_TRUE(first.send("POST /api/results/import HTTP/1.1\r\nHost: " + server.host() +
                           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n" +
                           session_field() + "Expect: 100-continue\r\n\r\n"));
    ASSERT_TRUE(first.readable(std::chrono::seconds(4)));
    ASSERT_EQ(first.read_until_closed(std::chrono::milliseconds(200)),
              "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(first.send("zz\r\n"));  // not a chunk size
    ASSERT_TRUE(first.readable(std::chrono::seconds(4)));
    EXPECT_EQ(testkit::status_of(first.read_until_closed(std::chrono::milliseconds(200))), 400);

    // The first connection is still open (the server drains it), yet its turn is over.
    HttpClient second(server.port());
    second.set_session_cookie(http.session_cookie());
    const auto imported = second.request("POST", "/api/results/import", one_answer_document());
    EXPECT_EQ(imported.status, 200) << imported.body;
}

TEST_F(TransferProcessTest, TheExportIsSentInChunksOrToAnOldClientUntilItsEnd) {
    ASSERT_EQ(http.request("POST", "/api/results/import", one_answer_document()).status, 200);
    const auto file = http.get("/api/results/export");
    EXPECT_EQ(file.header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(file.has_header("Content-Length"));
    EXPECT_EQ(file.json()["results"].size(), 1u);
    EXPECT_EQ(http.get("/api/auth/session").status, 200);  // the connection goes on after it

    // HTTP/1.0 has no chunks: the body ends with the connection.
    testkit::RawConnection old(server.port());
    ASSERT_TRUE(old.send("GET /api/results/export?format=csv HTTP/1.0\r\nHost: " + server.host() +
                         "\r\n" + session_field() + "\r\n"));
    const std::string answer = old.read_until_closed(std::chrono::seconds(5));
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 OK\r\n")) << answer;
    EXPECT_EQ(answer.find("Transfer-Encoding"), std::string::npos) << answer;
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_EQ(body,
              "createdAt,level,lesson,note,correct,timedOut,attempts,responseTimeMs,octaves,key,"
              "mode,wrongAnswers\r\n2026-03-01T10:00:00.000Z,1,1,Do,true,false,1,900,1,C,major,"
              "\r\n");
}

}  // namespace
}  // namespace pitchwell::test
