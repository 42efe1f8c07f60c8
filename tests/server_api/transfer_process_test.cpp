// Daily figures, export and import through the real server: the query reaches the operation, a
// download is an attachment, and an import may be up to 10 MiB where other bodies stop at 16 KiB.

#include <gtest/gtest.h>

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
};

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

}  // namespace
}  // namespace pitchwell::test
