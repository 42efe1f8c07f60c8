// Backups and --restore with the real server process: the copy made at the start, a restore
// refused while a server runs, and one that brings the backup back, keeping what it replaced.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <thread>

#include "http_client.h"
#include "server_process.h"

namespace pitchwell::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::ExitStatus;
using testkit::HttpClient;
using testkit::ServerOptions;
using testkit::ServerProcess;
using testkit::TempDir;

const json kAnswer = {
    {"level", 1},        {"lesson", 1},    {"note", "Mi"},          {"correct", true},
    {"timedOut", false}, {"attempts", 1},  {"responseTimeMs", 900}, {"octaves", "1"},
    {"key", "C"},        {"mode", "major"}};

std::string todays_backup_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[40];
    std::strftime(name, sizeof name, "pitchwell-%Y-%m-%d.db", &local);
    return name;
}

bool appears(const fs::path& file, std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::int64_t answers_in(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM results", -1, &stmt, nullptr);
    const std::int64_t count =
        sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// The day's first start copies the database once the start is over (10 s later).
TEST(BackupProcessTest, TheStartsBackupIsRestoredOnceNoServerRuns) {
    TempDir data("pitchwell-backup");
    ServerOptions options;
    options.data_dir = data.path();
    const fs::path backup = data.path() / "backups" / todays_backup_name();
    ServerProcess server(options);
    HttpClient http(server.port());
    ASSERT_EQ(http.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
              201);
    const std::string token = http.session_cookie().value();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(http.post("/api/results", kAnswer).status, 201);
    ASSERT_TRUE(appears(backup, std::chrono::seconds(30)));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(http.post("/api/results", kAnswer).status, 201);

    const std::map<std::string, std::string> env = {{"DATA_DIR", data.path().string()}};
    const auto refused = testkit::run_server_to_exit(env, {"--restore", backup.string()});
    EXPECT_EQ(refused.status, (ExitStatus{true, 1, 0}));
    EXPECT_NE(refused.errors.find("a server is running on"), std::string::npos) << refused.errors;
    EXPECT_EQ(http.get("/api/results").json()["summary"][0]["exercises"], 5);

    server.kill();  // its log still holds the last answers
    const auto restored = testkit::run_server_to_exit(env, {"--restore", backup.string()});
    EXPECT_EQ(restored.status, (ExitStatus{true, 0, 0})) << restored.errors;
    const auto at = restored.output.find("the database it replaced is ");
    ASSERT_NE(at, std::string::npos) << restored.output;
    std::string replaced = restored.output.substr(at + 28);
    replaced.erase(replaced.find_last_not_of('\n') + 1);
    EXPECT_EQ(answers_in(replaced), 5);

    ServerProcess after(options);
    HttpClient again(after.port());
    again.set_session_cookie(token);
    EXPECT_EQ(again.get("/api/results").json()["summary"][0]["exercises"], 3);
}

TEST(BackupProcessTest, HelpTellsOfBackupsAndRestore) {
    const auto help = testkit::run_server_to_exit({}, {"--help"});
    EXPECT_NE(help.output.find("--restore FILE"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("DATA_DIR/backups"), std::string::npos) << help.output;
    const auto usage = testkit::run_server_to_exit({}, {"--restore"});
    EXPECT_EQ(usage.status, (ExitStatus{true, 1, 0}));
    EXPECT_NE(usage.errors.find("--restore takes one argument"), std::string::npos);
}

}  // namespace
}  // namespace pitchwell::test
