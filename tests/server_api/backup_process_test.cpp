// Backups and --restore with the real server process: the copy made at the start, a restore
// refused while a server runs, and one that brings the backup back, keeping what it replaced.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>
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

// Runs the server binary as separate processes against one data directory and looks at what each
// leaves there. Answers go in over HTTP, copies and databases are then changed on disk, and the
// command-line options run to their exit so that their status, output and files can be checked. A
// new server on the same directory shows through the old session cookie which rows survived. The
// order matters: a server must be stopped or killed before a restore can work, and output is
// parsed for the paths of the files kept.
const json kAnswer = {
    {"level", 1},        {"lesson", 1},    {"note", "Mi"},          {"correct", true},
    {"timedOut", false}, {"attempts", 1},  {"responseTimeMs", 900}, {"octaves", "1"},
    {"key", "C"},        {"mode", "major"}};

// The date is taken in local time, so the tests expect the server to name its copies by the local
// day. On 5 March 2026 the result is pitchwell-2026-03-05.db, 23 characters, which fits the buffer
// with its closing null.
std::string todays_backup_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[40];
    std::strftime(name, sizeof name, "pitchwell-%Y-%m-%d.db", &local);
    return name;
}

// Polls every 20 ms and looks for the file before it looks at the clock, so a file that is already
// there succeeds even with a zero timeout. The steady clock keeps a change of the system time from
// stretching or cutting the wait.
bool appears(const fs::path& file, std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Opens read-only, so a missing file is not created. The results of opening and preparing are not
// checked here because a failure of either ends in a step that gives no row, and the count comes
// back as -1, which no expected count equals.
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
    // These three answers are posted well before the delayed copy is made, and the two posted
    // after it appears are not in it. The counts below tell the files apart: 5 in the live and the
    // replaced database, 3 in the restored one.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(http.post("/api/results", kAnswer).status, 201);
    ASSERT_TRUE(appears(backup, std::chrono::seconds(30)));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(http.post("/api/results", kAnswer).status, 201);

    const std::map<std::string, std::string> env = {{"DATA_DIR", data.path().string()}};
    // The first server is still up, so this run must exit with 1 and change nothing; the request
    // after it still finds all 5 answers.
    const auto refused = testkit::run_server_to_exit(env, {"--restore", backup.string()});
    EXPECT_EQ(refused.status, (ExitStatus{true, 1, 0}));
    EXPECT_NE(refused.errors.find("a server is running on"), std::string::npos) << refused.errors;
    EXPECT_EQ(http.get("/api/results").json()["summary"][0]["exercises"], 5);

    server.kill();  // its log still holds the last answers
    const auto restored = testkit::run_server_to_exit(env, {"--restore", backup.string()});
    EXPECT_EQ(restored.status, (ExitStatus{true, 0, 0})) << restored.errors;
    const auto at = restored.output.find("the database it replaced is ");
    ASSERT_NE(at, std::string::npos) << restored.output;
    // The searched phrase is 28 characters long, so the path begins 28 after its start. The next
    // line cuts the newlines at the end, which would otherwise become part of the file name and
    // make the count -1.
    std::string replaced = restored.output.substr(at + 28);
    replaced.erase(replaced.find_last_not_of('\n') + 1);
    EXPECT_EQ(answers_in(replaced), 5);

    ServerProcess after(options);
    HttpClient again(after.port());
    // The cookie from before the restore still works because the session was created before the
    // copy was made and so came back with it.
    again.set_session_cookie(token);
    EXPECT_EQ(again.get("/api/results").json()["summary"][0]["exercises"], 3);
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next step starts a process that reads it.
void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The road a start on a damaged database offers: the server refuses at once with its status,
// lists the backups with their verdicts, restores the newest sound one, or sets the damaged file
// aside for an empty start; the damaged file is kept either way.
TEST(BackupProcessTest, ADamagedDatabaseIsMendedFromTheCommandLine) {
    TempDir data("pitchwell-mend");
    ::chmod(data.path().c_str(), 0700);
    ServerOptions options;
    options.data_dir = data.path();
    std::string token;
    {
        ServerProcess server(options);
        HttpClient http(server.port());
        ASSERT_EQ(http.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
                  201);
        token = http.session_cookie().value();
        for (int i = 0; i < 3; ++i) ASSERT_EQ(http.post("/api/results", kAnswer).status, 201);
        // A clean stop has to come before the copy below: that copy takes the main file alone, and
        // answers still held in a log beside it would be missing from the backup.
        ASSERT_EQ(server.stop(), (ExitStatus{true, 0, 0}));
    }
    const fs::path backups = data.path() / "backups";
    fs::create_directory(backups);
    const fs::path sound = backups / "pitchwell-2020-01-01.db";
    fs::copy_file(data.path() / "pitchwell.db", sound);
    // The unreadable copy carries today's date, which makes it the newest. A restore of the newest
    // must therefore pass over it and take the one from 2020.
    const fs::path broken = backups / todays_backup_name();
    write_file(broken, std::string(4096, 'z'));
    const fs::path database = data.path() / "pitchwell.db";
    const std::string damage(8192, 'x');
    write_file(database, damage);

    std::map<std::string, std::string> env = {{"DATA_DIR", data.path().string()}, {"PORT", "0"}};
    const auto refused = testkit::run_server_to_exit(env);
    EXPECT_EQ(refused.status, (ExitStatus{true, 3, 0}));
    // Searching backwards from position 0 can only match at the very start, so this and the
    // similar checks below test that the output begins with the text.
    EXPECT_EQ(refused.errors.rfind("pitchwell-server: database damaged: " + database.string() +
                                       ": file is not a database",
                                   0),
              0u)
        << refused.errors;

    const auto listed = testkit::run_server_to_exit(env, {"--list-backups"});
    EXPECT_EQ(listed.status, (ExitStatus{true, 0, 0})) << listed.errors;
    // The prefix "pitchwell-" is 10 characters and the date another 10, so this cuts the bare date
    // out of the file name.
    const std::string today = todays_backup_name().substr(10, 10);
    EXPECT_EQ(listed.output.rfind(today + "\tbad\t" + broken.string() + "\t", 0), 0u)
        << listed.output;
    EXPECT_NE(listed.output.find("\n2020-01-01\tok\t" + sound.string() + "\n"), std::string::npos)
        << listed.output;

    const auto restored = testkit::run_server_to_exit(env, {"--restore-newest"});
    EXPECT_EQ(restored.status, (ExitStatus{true, 0, 0})) << restored.errors;
    const std::string kept = data.path() / "pitchwell.db.replaced-";
    EXPECT_EQ(
        restored.output.rfind("restored " + sound.string() + ", the backup of 2020-01-01, as " +
                                  database.string() + "; the database it replaced is " + kept,
                              0),
        0u)
        << restored.output;
    const std::string kept_file = restored.output.substr(restored.output.find(kept));
    // The path runs to the end of the output, whose last character is the newline dropped here.
    // Comparing the bytes shows that the damaged file was kept exactly as it was.
    EXPECT_EQ(read_file(kept_file.substr(0, kept_file.size() - 1)), damage);
    {
        ServerProcess server(options);
        HttpClient http(server.port());
        http.set_session_cookie(token);
        EXPECT_EQ(http.get("/api/results").json()["summary"][0]["exercises"], 3);
    }

    // Damages the database that was just restored, so that the other way out, an empty start,
    // begins from the same state.
    write_file(database, damage);
    const auto set_aside = testkit::run_server_to_exit(env, {"--set-aside"});
    EXPECT_EQ(set_aside.status, (ExitStatus{true, 0, 0})) << set_aside.errors;
    const std::string aside = data.path() / "pitchwell.db.set-aside-";
    EXPECT_EQ(set_aside.output.rfind("set " + database.string() + " aside as " + aside, 0), 0u)
        << set_aside.output;
    ServerProcess fresh(options);
    HttpClient http(fresh.port());
    http.set_session_cookie(token);
    // The old cookie is unknown and the name ann can be registered again, which shows that the
    // server started on a database without the earlier rows.
    EXPECT_EQ(http.get("/api/auth/session").json()["loggedIn"], false);
    EXPECT_EQ(http.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}}).status,
              201);
}

TEST(BackupProcessTest, HelpTellsOfBackupsAndRestore) {
    const auto help = testkit::run_server_to_exit({}, {"--help"});
    for (const char* text :
         {"--restore FILE", "DATA_DIR/backups", "--restore-newest", "--list-backups", "--set-aside",
          "Exit status: 0 done; 3 database damaged"}) {
        EXPECT_NE(help.output.find(text), std::string::npos) << text << ": " << help.output;
    }
    // An option without its argument ends with 1, which keeps a usage mistake apart from the 3
    // that scripts can read as a damaged database.
    const auto usage = testkit::run_server_to_exit({}, {"--restore"});
    EXPECT_EQ(usage.status, (ExitStatus{true, 1, 0}));
    EXPECT_NE(usage.errors.find("--restore takes one argument"), std::string::npos);
}

}  // namespace
}  // namespace pitchwell::test
