// Daily backups (the copy, its rotation, the schedule) and restoring one in place of the database.

#include "api/backup.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "api/restore.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr year_month_day kToday{year(2026), month(3), day(5)};

year_month_day days_after(year_month_day date, int days) {
    return year_month_day{std::chrono::sys_days(date) + std::chrono::days(days)};
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first column of the first row of a query on `file`, or the error.
std::string query(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        out = std::string("error: ") + sqlite3_errmsg(db);
    } else if (sqlite3_step(stmt) == SQLITE_ROW) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class BackupTest : public ApiTest {
  protected:
    std::string token = register_user("ann");
    fs::path backups = dir.path() / "backups";
    fs::path database = dir.path() / "pitchwell.db";
};

TEST_F(BackupTest, ABackupIsAPrivateConsistentCopyOfTheDatabase) {
    post_answers(token, "ccx");
    write_backup(dir.path(), kToday);
    const fs::path copy = backups / "pitchwell-2026-03-05.db";
    EXPECT_EQ(names_in(backups), std::set<std::string>{"pitchwell-2026-03-05.db"});
    EXPECT_EQ(mode_of(backups), 0700u);
    EXPECT_EQ(mode_of(copy), 0600u);
    EXPECT_EQ(query(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(copy, "SELECT count(*) FROM results"), "3");
    EXPECT_EQ(query(copy, "SELECT count(*) FROM day_stats"), "1");
}

TEST_F(BackupTest, TheNewestSevenAreKeptAndOtherFilesLeftAlone) {
    fs::create_directory(backups);
    std::ofstream(backups / "notes.txt") << "mine";
    std::ofstream(backups / "pitchwell-2026-02-01.db.tmp") << "cut short by a kill";
    for (int i = 0; i < 9; ++i) write_backup(dir.path(), days_after(kToday, i));
    EXPECT_EQ(names_in(backups),
              (std::set<std::string>{"notes.txt", "pitchwell-2026-03-07.db",
                                     "pitchwell-2026-03-08.db", "pitchwell-2026-03-09.db",
                                     "pitchwell-2026-03-10.db", "pitchwell-2026-03-11.db",
                                     "pitchwell-2026-03-12.db", "pitchwell-2026-03-13.db"}));
}

TEST_F(BackupTest, TheFirstStartOfADayWritesItsBackupAndLaterStartsDoNot) {
    EXPECT_TRUE(write_backup_if_missing(dir.path(), kToday));
    post_answers(token, "c");
    EXPECT_FALSE(write_backup_if_missing(dir.path(), kToday));
    EXPECT_EQ(query(backups / "pitchwell-2026-03-05.db", "SELECT count(*) FROM results"), "0");
    EXPECT_TRUE(write_backup_if_missing(dir.path(), days_after(kToday, 1)));
    EXPECT_EQ(query(backups / "pitchwell-2026-03-06.db", "SELECT count(*) FROM results"), "1");
}

TEST_F(BackupTest, TheScheduleSkipsTodaysExistingBackupThenWritesOneEachTurn) {
    write_backup(dir.path(), kToday);
    struct stat before {};
    ::stat((backups / "pitchwell-2026-03-05.db").c_str(), &before);
    std::atomic<int> turns{0};
    {
        const BackupSchedule schedule(dir.path(), std::chrono::milliseconds(0),
                                      std::chrono::milliseconds(10),
                                      [&] { return days_after(kToday, std::min(turns++, 2)); });
        // The third copy is there once renamed into place; its temporary file does not count.
        for (int wait = 0; wait < 500 && !fs::exists(backups / "pitchwell-2026-03-07.db"); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(names_in(backups),
              (std::set<std::string>{"pitchwell-2026-03-05.db", "pitchwell-2026-03-06.db",
                                     "pitchwell-2026-03-07.db"}));
    struct stat after {};
    ::stat((backups / "pitchwell-2026-03-05.db").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(BackupTest, ARestoredBackupReplacesTheDatabaseWhichIsKeptBesideIt) {
    post_answers(token, "ccx");
    const json at_backup = report(token);
    write_backup(dir.path(), kToday);
    post_answers(token, "xx");
    api.reset();

    const auto restored = restore_database(
        dir.path(), backups / "pitchwell-2026-03-05.db",
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1772723229042)));
    const fs::path replaced = dir.path() / "pitchwell.db.replaced-20260305T150709Z";
    EXPECT_EQ(restored.replaced, replaced);
    EXPECT_EQ(query(replaced, "SELECT count(*) FROM results"), "5");
    EXPECT_EQ(mode_of(database), 0600u);
    EXPECT_EQ(query(database, "PRAGMA journal_mode"), "wal");
    EXPECT_FALSE(fs::exists(dir.path() / "pitchwell.db.restoring"));

    api = open();
    EXPECT_EQ(report(token), at_backup);  // the login session was in the backup too
}

TEST_F(BackupTest, ABackupOfAnOlderSchemaIsRestoredAndBroughtUpToDate) {
    post_answers(token, "ccx");
    write_backup(dir.path(), kToday);
    const fs::path copy = backups / "pitchwell-2026-03-05.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "ALTER TABLE users DROP COLUMN daily_goal; DROP INDEX results_by_mode; "
                           "ALTER TABLE results DROP COLUMN wrong_answers; "
                           "DROP TABLE day_stats; DROP INDEX results_by_lesson; "
                           "CREATE INDEX results_by_lesson ON results (user_id, mode, lesson, id, "
                           "correct); PRAGMA user_version = 2;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    api.reset();

    restore_database(dir.path(), copy, std::chrono::system_clock::now());
    api = open();
    EXPECT_EQ(query(database, "PRAGMA user_version"), "6");
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, token).body["days"][0]["exercises"], 3);
}

struct BadBackup {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
    friend void PrintTo(const BadBackup& c, std::ostream* out) { *out << c.name; }
};

void sql_file(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

class BadBackupTest : public BackupTest, public ::testing::WithParamInterface<BadBackup> {};

TEST_P(BadBackupTest, IsRefusedAndTheDatabaseLeftAsItIs) {
    post_answers(token, "c");
    api.reset();
    const std::string before = contents(database);
    const fs::path file = dir.path() / "candidate.db";
    GetParam().make(file);
    try {
        restore_database(dir.path(), file, std::chrono::system_clock::now());
        ADD_FAILURE() << "restored";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(contents(database) == before);
    std::set<std::string> expected = {"pitchwell.db", "server.lock"};
    if (fs::exists(file)) expected.insert("candidate.db");
    EXPECT_EQ(names_in(dir.path()), expected);  // no copy left behind
}

void text_file(const fs::path& file) { std::ofstream(file) << std::string(4096, 'z'); }

void other_application(const fs::path& file) {
    sql_file(file, "CREATE TABLE notes (x); PRAGMA user_version = 1;");
}

constexpr const char* kPitchwellTables =
    "CREATE TABLE users (x); CREATE TABLE results (x); CREATE TABLE level_stats (x); "
    "CREATE TABLE lesson_stats (x);";

void newer_schema(const fs::path& file) {
    sql_file(file, (std::string(kPitchwellTables) + "PRAGMA user_version = 7;").c_str());
}

// A table and its index that no longer agree: the index said to be on another column.
void damaged(const fs::path& file) {
    sql_file(file,
             "CREATE TABLE users (x); CREATE TABLE results (x, y); "
             "CREATE TABLE level_stats (x); CREATE TABLE lesson_stats (x); "
             "CREATE INDEX by_x ON results (x); INSERT INTO results VALUES (1, 2), (3, 4); "
             "PRAGMA user_version = 3; PRAGMA writable_schema = ON; "
             "UPDATE sqlite_schema SET sql = 'CREATE INDEX by_x ON results (y)' "
             "WHERE name = 'by_x';");
}

const BadBackup kBadBackups[] = {
    {"missing", [](const fs::path&) {}, "cannot open"},
    {"text", text_file, "cannot be read as a database: file is not a database"},
    {"otherApplication", other_application, "is not a Pitchwell database"},
    {"newerSchema", newer_schema, "has schema version 7, newer than this server's 6"},
    {"damaged", damaged, "fails the integrity check"},
};

INSTANTIATE_TEST_SUITE_P(Files, BadBackupTest, ::testing::ValuesIn(kBadBackups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupTest, ARestoreWaitsForNoServerAndAServerForNoRestore) {
    write_backup(dir.path(), kToday);
    {
        const DataDirLock server(dir.path(), DataDirLock::Kind::Shared);
        const DataDirLock another_server(dir.path(), DataDirLock::Kind::Shared);
        EXPECT_THROW(
            {
                try {
                    restore_database(dir.path(), backups / "pitchwell-2026-03-05.db",
                                     std::chrono::system_clock::now());
                } catch (const std::runtime_error& error) {
                    EXPECT_NE(std::string(error.what()).find("a server is running on"),
                              std::string::npos);
                    throw;
                }
            },
            std::runtime_error);
    }
    const DataDirLock restore(dir.path(), DataDirLock::Kind::Exclusive);
    EXPECT_THROW(DataDirLock(dir.path(), DataDirLock::Kind::Shared), std::runtime_error);
}

}  // namespace
}  // namespace pitchwell::test
