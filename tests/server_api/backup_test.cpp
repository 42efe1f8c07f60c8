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
#include "api/store.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// Calls the backup and restore functions directly on the data directory of an in-process API and
// checks the files they leave. Answers are posted through the API, a copy is written under a
// chosen date, and the API is closed before its database is replaced or moved, then opened again
// to see what a client would get. Small helpers read the files through their own SQLite connection
// or as raw bytes. Dates and times are mostly passed in, so the expected file names can be written
// out.
constexpr year_month_day kToday{year(2026), month(3), day(5)};

// A year_month_day has no arithmetic in days, so the date goes through a day count, which also
// carries over month ends: 5 March 2026 less 5 days is 28 February.
year_month_day days_after(year_month_day date, int days) {
    return year_month_day{std::chrono::sys_days(date) + std::chrono::days(days)};
}

// Gives an empty string for a file that cannot be opened, so a comparison of two missing files
// would pass; callers read files that they know exist.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first column of the first row of a query on `file`, or the error.
std::string query(const fs::path& file, const char* sql) {
    // Only a failure to prepare comes back as text beginning with "error: "; a query without rows
    // gives an empty string. The first value must not be NULL, since its text pointer is used as
    // it is. A log lying beside the file under the matching name is read with it.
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

// Lists direct children only, in a set so that the order of the directory does not matter.
// Comparing the whole set also catches temporary files and logs left behind, which a check for
// single names would miss.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The mask drops the file type bits. If the path does not exist the zeroed struct gives 0, which
// matches none of the modes expected here.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// 2026-03-05T15:07:09.042Z, the fixture's clock.
const std::chrono::system_clock::time_point kNow{std::chrono::milliseconds(1772723229042)};

// The base fixture is built first, so its API is already open when the token's initializer
// registers ann. Each test thus starts with a database that holds one user, one session and no
// answers.
class BackupTest : public ApiTest {
  protected:
    std::string token = register_user("ann");
    fs::path backups = dir.path() / "backups";
    fs::path database = dir.path() / "pitchwell.db";

    // Leaves the files as a killed server leaves them: the latest answers only in the log.
    void leave_as_killed() {
        const fs::path wal = dir.path() / "pitchwell.db-wal";
        ASSERT_TRUE(fs::exists(wal));
        // Both files must be read while the API is still open: when the last connection closes,
        // SQLite normally moves the log into the main file and deletes it. Writing the earlier
        // bytes back after the close undoes that. The caller needs an open API with something
        // written, or there is no log to keep.
        const std::string main_bytes = contents(database), wal_bytes = contents(wal);
        api.reset();
        write_file(database, main_bytes);
        write_file(wal, wal_bytes);
    }
};

// The three answers share the fixture's clock and so one day, hence 3 results but a single
// day_stats row. The exact set of names also shows that no temporary file or log stays beside the
// copy.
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
    // The loop writes 5 to 13 March, nine copies, so the rotation has to drop the 5th and 6th. The
    // temporary file of the earlier day goes as well, while notes.txt stays because its name is
    // not that of a backup.
    for (int i = 0; i < 9; ++i) write_backup(dir.path(), days_after(kToday, i));
    EXPECT_EQ(names_in(backups),
              (std::set<std::string>{"notes.txt", "pitchwell-2026-03-07.db",
                                     "pitchwell-2026-03-08.db", "pitchwell-2026-03-09.db",
                                     "pitchwell-2026-03-10.db", "pitchwell-2026-03-11.db",
                                     "pitchwell-2026-03-12.db", "pitchwell-2026-03-13.db"}));
}

// A clock that once ran ahead left copies dated later than today: today's is kept all the same,
// beside the newest of them.
TEST_F(BackupTest, TodaysCopyIsKeptBesideCopiesDatedLater) {
    // Writes 16 to 22 March, already the full seven. Today's copy then makes eight and is the
    // oldest by date, yet the 16th is the one removed; dropping simply the oldest would delete the
    // copy just written.
    for (int i = 1; i <= 7; ++i) write_backup(dir.path(), days_after(kToday, 10 + i));
    write_backup(dir.path(), kToday);
    EXPECT_EQ(names_in(backups),
              (std::set<std::string>{"pitchwell-2026-03-05.db", "pitchwell-2026-03-17.db",
                                     "pitchwell-2026-03-18.db", "pitchwell-2026-03-19.db",
                                     "pitchwell-2026-03-20.db", "pitchwell-2026-03-21.db",
                                     "pitchwell-2026-03-22.db"}));
}

TEST_F(BackupTest, TheFirstStartOfADayWritesItsBackupAndLaterStartsDoNot) {
    EXPECT_TRUE(write_backup_if_missing(dir.path(), kToday));
    post_answers(token, "c");
    EXPECT_FALSE(write_backup_if_missing(dir.path(), kToday));
    // Still 0 although an answer was posted in between, which shows that the second call left the
    // day's copy untouched and did not just return false.
    EXPECT_EQ(query(backups / "pitchwell-2026-03-05.db", "SELECT count(*) FROM results"), "0");
    EXPECT_TRUE(write_backup_if_missing(dir.path(), days_after(kToday, 1)));
    EXPECT_EQ(query(backups / "pitchwell-2026-03-06.db", "SELECT count(*) FROM results"), "1");
}

TEST_F(BackupTest, TheScheduleSkipsTodaysExistingBackupThenWritesOneEachTurn) {
    write_backup(dir.path(), kToday);
    struct stat before {};
    ::stat((backups / "pitchwell-2026-03-05.db").c_str(), &before);
    // Lives outside the block so that it outlives the schedule, whose callback holds it by
    // reference.
    std::atomic<int> turns{0};
    {
        // The callback gives 5 March on its first call, the 6th on its second and the 7th from
        // then on. Capping it there keeps further turns, 10 ms apart, from adding dates while the
        // loop below waits, for about 5 seconds at most.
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
    // A copy is renamed into place, so writing the day's backup again would put a new file, with
    // another inode, under the same name.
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
    // The name carries the passed time in UTC, cut to whole seconds: 15:07:09.042 becomes 150709.
    // Because of that cut, two restores can ask for the same name.
    const fs::path replaced = dir.path() / "pitchwell.db.replaced-20260305T150709Z";
    EXPECT_EQ(restored.replaced, replaced);
    // The replaced file has the two answers posted after the copy as well, 3 + 2, so a restore
    // made by mistake loses nothing.
    EXPECT_EQ(query(replaced, "SELECT count(*) FROM results"), "5");
    EXPECT_EQ(mode_of(database), 0600u);
    EXPECT_EQ(query(database, "PRAGMA journal_mode"), "wal");
    EXPECT_FALSE(fs::exists(dir.path() / "pitchwell.db.restoring"));

    api = open();
    EXPECT_EQ(report(token), at_backup);  // the login session was in the backup too
}

// Both restores get the same time. The first takes the plain name; the second finds that taken and
// must also pass over .2, where the stray log lies, and so ends at .3.
TEST_F(BackupTest, RestoresWithinOneSecondKeepEachReplacedDatabaseWithItsOwnLog) {
    post_answers(token, "ccx");
    write_backup(dir.path(), kToday);
    const fs::path backup = backups / "pitchwell-2026-03-05.db";
    post_answers(token, "xx");
    leave_as_killed();
    // A log left under a name a restore could take would be read as that database's.
    const fs::path stray_log = dir.path() / "pitchwell.db.replaced-20260305T150709Z.2-wal";
    write_file(stray_log, "left over");

    const fs::path first = dir.path() / "pitchwell.db.replaced-20260305T150709Z";
    EXPECT_EQ(restore_database(dir.path(), backup, kNow).replaced, first);
    api = open();
    post_answers(token, "c");
    leave_as_killed();
    const fs::path second = dir.path() / "pitchwell.db.replaced-20260305T150709Z.3";
    EXPECT_EQ(restore_database(dir.path(), backup, kNow).replaced, second);

    EXPECT_EQ(query(first, "PRAGMA integrity_check"), "ok");
    // The latest answers were only in the log, so 5 comes out only if the log moved along under
    // the name that matches its database. The second file has the 3 restored answers and the one
    // posted since, which makes 4.
    EXPECT_EQ(query(first, "SELECT count(*) FROM results"), "5");
    EXPECT_EQ(query(second, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(second, "SELECT count(*) FROM results"), "4");
    EXPECT_EQ(contents(stray_log), "left over");
    EXPECT_EQ(query(database, "SELECT count(*) FROM results"), "3");
}

// SQLite is handed the file as a URI: characters that mean something there are taken as they are.
TEST_F(BackupTest, ABackupUnderAnOddNameIsRestoredAndLeftAlone) {
    post_answers(token, "cc");
    write_backup(dir.path(), kToday);
    // In a URI %41 stands for the letter A, the question mark begins the options and # the
    // fragment. Passed on unescaped, this name would point to another file and ask for it to be
    // created if absent.
    const fs::path odd = dir.path() / "my copy %41?mode=rwc#1.db";
    fs::copy_file(backups / "pitchwell-2026-03-05.db", odd);
    const std::string before = contents(odd);
    api.reset();
    EXPECT_EQ(backup_problem(odd), std::nullopt);
    restore_database(dir.path(), odd, kNow);
    EXPECT_EQ(query(database, "SELECT count(*) FROM results"), "2");
    EXPECT_TRUE(contents(odd) == before);
    // Reading a database in WAL mode can create these two files beside it; the user's own copy
    // must be left without them.
    EXPECT_FALSE(fs::exists(odd.string() + "-wal"));
    EXPECT_FALSE(fs::exists(odd.string() + "-shm"));
}

TEST_F(BackupTest, ABackupOfAnOlderSchemaIsRestoredAndBroughtUpToDate) {
    post_answers(token, "ccx");
    write_backup(dir.path(), kToday);
    const fs::path copy = backups / "pitchwell-2026-03-05.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    // Turns the copy back into a version 2 database. The order of the statements counts, since
    // SQLite refuses to drop a column that an index still uses and exec stops at the first error.
    ASSERT_EQ(
        sqlite3_exec(db,
                     "ALTER TABLE users DROP COLUMN daily_goal; DROP INDEX results_by_mode; "
                     "DROP INDEX results_by_lesson; CREATE INDEX results_by_lesson ON results "
                     "(user_id, mode, lesson, created_at, id, correct, note); ALTER TABLE results "
                     "DROP COLUMN wrong_answers; "
                     "DROP TABLE day_stats; DROP INDEX results_by_lesson; "
                     "CREATE INDEX results_by_lesson ON results (user_id, mode, lesson, id, "
                     "correct); PRAGMA user_version = 2;",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    api.reset();

    restore_database(dir.path(), copy, std::chrono::system_clock::now());
    api = open();
    EXPECT_EQ(query(database, "PRAGMA user_version"),
              std::to_string(store::schema_version_supported()));
    // The copy's day_stats table was dropped, so the day's 3 exercises can only have been worked
    // out again from the rows in results.
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, token).body["days"][0]["exercises"], 3);
}

struct BadBackup {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // Writes the candidate `file`; `database` is a sound one to start from.
    std::function<void(const fs::path& file, const fs::path& database)> make;
    // Looked for anywhere in the error's message, so it may leave out the path, which differs from
    // run to run.
    const char* reason;
    friend void PrintTo(const BadBackup& c, std::ostream* out) { *out << c.name; }
};

// Creates the file if it is absent. Results are not checked: SQL that fails leaves the file
// without its intended defect, and the test then reports a restore that went through or a
// different reason.
void sql_file(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

class BadBackupTest : public BackupTest, public ::testing::WithParamInterface<BadBackup> {};

TEST_P(BadBackupTest, IsRefusedAndTheDatabaseLeftAsItIs) {
    post_answers(token, "c");
    // Closing the API first brings the database to rest, so the bytes read next are complete, a
    // case may copy the main file alone, and any later difference comes from the restore.
    api.reset();
    const std::string before = contents(database);
    const fs::path file = dir.path() / "candidate.db";
    GetParam().make(file, database);
    try {
        restore_database(dir.path(), file, std::chrono::system_clock::now());
        ADD_FAILURE() << "restored";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos)
            << error.what();
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(contents(database) == before);
    std::set<std::string> expected = {"pitchwell.db", "server.lock"};
    // The "missing" case writes no candidate, and the restore must not create one by trying to
    // open it.
    if (fs::exists(file)) expected.insert("candidate.db");
    EXPECT_EQ(names_in(dir.path()), expected);  // no copy left behind
}

void text_file(const fs::path& file, const fs::path&) {
    std::ofstream(file) << std::string(4096, 'z');
}

// Its version is one the server would accept, so the refusal has to come from the tables.
void other_application(const fs::path& file, const fs::path&) {
    sql_file(file, "CREATE TABLE notes (x); PRAGMA user_version = 1;");
}

// Only the table names are right; the columns are not. That is enough for the cases that must be
// refused for another reason before the columns are compared.
constexpr const char* kPitchwellTables =
    "CREATE TABLE users (x); CREATE TABLE results (x); CREATE TABLE level_stats (x); "
    "CREATE TABLE lesson_stats (x);";

// The version is written out here and in the expected message, 8 against the server's 7. When the
// schema moves on, both have to be raised, or this file is no longer newer than the server.
void newer_schema(const fs::path& file, const fs::path&) {
    sql_file(file, (std::string(kPitchwellTables) + "PRAGMA user_version = 8;").c_str());
}

// A table and its index that no longer agree: the index said to be on another column.
void damaged(const fs::path& file, const fs::path&) {
    // The index is built on x and holds 1 and 3. Rewriting its stored definition to name y does
    // not rebuild it, so the next connection expects 2 and 4 there and the integrity check finds
    // the mismatch.
    sql_file(file,
             "CREATE TABLE users (x); CREATE TABLE results (x, y); "
             "CREATE TABLE level_stats (x); CREATE TABLE lesson_stats (x); "
             "CREATE INDEX by_x ON results (x); INSERT INTO results VALUES (1, 2), (3, 4); "
             "PRAGMA user_version = 3; PRAGMA writable_schema = ON; "
             "UPDATE sqlite_schema SET sql = 'CREATE INDEX by_x ON results (y)' "
             "WHERE name = 'by_x';");
}

// A copy of the sound database, then changed by `sql`.
std::function<void(const fs::path&, const fs::path&)> changed(const char* sql) {
    // The closure keeps only the pointer, so the SQL must outlive the table of cases, as string
    // literals do. The copy fails if the target exists, which holds off a mix-up because each test
    // has its own directory.
    return [sql](const fs::path& file, const fs::path& database) {
        fs::copy_file(database, file);
        sql_file(file, sql);
    };
}

// Each reason also fixes the order of the checks: the newer and the damaged file have wrong
// columns too, but must be refused for their version and their integrity. A new case needs a
// defect that no earlier check reports first.
const BadBackup kBadBackups[] = {
    {"missing", [](const fs::path&, const fs::path&) {}, "cannot open"},
    {"text", text_file, "cannot be read as a database: file is not a database"},
    {"otherApplication", other_application, "is not a Pitchwell database"},
    {"newerSchema", newer_schema, "has schema version 8, newer than this server's 7"},
    {"damaged", damaged, "fails the integrity check"},
    // The right tables, with columns the server does not know: every log-in would fail on it.
    {"missingColumn", changed("ALTER TABLE users DROP COLUMN password_hash;"),
     "is not a Pitchwell database: table users lacks column password_hash TEXT NOT NULL"},
    {"extraColumn", changed("ALTER TABLE sessions ADD COLUMN note TEXT;"),
     "is not a Pitchwell database: table sessions has column note TEXT, which this server does "
     "not make"},
    // At an older version the migrations would run on it, or the server not start at all.
    {"olderWithWrongColumns",
     // Version 3's tables (without what versions 4 to 6 add) but for one column.
     changed("DROP TABLE day_stats; CREATE TABLE quarter_stats (x); DROP INDEX results_by_mode; "
             "DROP INDEX results_by_lesson; CREATE INDEX results_by_lesson ON results "
             "(user_id, mode, lesson, created_at, id, correct, note); ALTER TABLE results DROP "
             "COLUMN wrong_answers; ALTER TABLE users DROP COLUMN "
             "daily_goal; ALTER TABLE results DROP COLUMN octaves; PRAGMA user_version = 3;"),
     "is not a Pitchwell database: table results lacks column octaves TEXT"},
    {"olderThatCannotBeBroughtUpToDate",
     changed("DROP TABLE day_stats; CREATE TABLE day_stats (x); PRAGMA user_version = 3;"),
     "cannot be brought up to date"},
    {"extraTrigger",
     changed("CREATE TRIGGER wipe AFTER INSERT ON results BEGIN DELETE FROM results; END;"),
     "is not a Pitchwell database: unexpected trigger wipe"},
    {"missingIndex", changed("DROP INDEX sessions_by_expiry;"),
     "is not a Pitchwell database: no index sessions_by_expiry"},
};

INSTANTIATE_TEST_SUITE_P(Files, BadBackupTest, ::testing::ValuesIn(kBadBackups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupTest, TheDatabaseSetAsideKeepsItsLogAndTheNextStartIsEmpty) {
    post_answers(token, "cc");
    leave_as_killed();
    const fs::path kept = dir.path() / "pitchwell.db.set-aside-20260305T150709Z";
    EXPECT_EQ(set_aside_database(dir.path(), kNow), kept);
    // Both answers were only in the log, so the count shows that it was moved together with the
    // database. Had it stayed behind, the next start would have found a log that is not its own.
    EXPECT_EQ(query(kept, "SELECT count(*) FROM results"), "2");
    EXPECT_FALSE(fs::exists(database));
    EXPECT_FALSE(fs::exists(dir.path() / "pitchwell.db-wal"));

    api = open();
    EXPECT_EQ(call("GET", "/api/auth/session", nullptr, token).body["loggedIn"], false);
    api.reset();
    // The same second again, so the name gets .2 and the first file is not overwritten. The call
    // after that finds no database and gives no path, which is not an error.
    EXPECT_EQ(set_aside_database(dir.path(), kNow),
              dir.path() / "pitchwell.db.set-aside-20260305T150709Z.2");
    EXPECT_EQ(query(kept, "SELECT count(*) FROM results"), "2");
    EXPECT_EQ(set_aside_database(dir.path(), kNow), std::nullopt);  // nothing left to move
}

TEST_F(BackupTest, TheNewestBackupThatPassesItsCheckIsRestored) {
    const year_month_day later = days_after(kToday, 3);  // written while the clock ran ahead
    // One answer is added before each copy, so the copies of 3, 4, 5 and 8 March hold 1, 2, 3 and
    // 4 answers and the count tells which one was restored.
    for (const auto date : {days_after(kToday, -2), days_after(kToday, -1), kToday, later}) {
        post_answers(token, "c");
        write_backup(dir.path(), date);
    }
    write_file(backups / "pitchwell-2026-03-05.db", std::string(4096, 'z'));
    api.reset();

    const auto checked = check_backups(dir.path(), kToday);
    ASSERT_EQ(checked.size(), 4u);
    // Copies up to today come first, newest to oldest, and one dated later comes last, since its
    // date cannot be relied on.
    const year_month_day order[] = {kToday, days_after(kToday, -1), days_after(kToday, -2), later};
    for (std::size_t i = 0; i < checked.size(); ++i) {
        EXPECT_EQ(checked[i].backup.date, order[i]) << i;
        EXPECT_EQ(checked[i].problem.has_value(), i == 0) << i;
    }
    EXPECT_NE(checked[0].problem->find("file is not a database"), std::string::npos);

    const auto newest = restore_newest(dir.path(), kToday, kNow);
    // Today's copy is unreadable, so the choice falls on 4 March with its 2 answers. The copy of
    // the 8th passes its check but is not preferred for its later date.
    EXPECT_EQ(newest.backup.file, backups / "pitchwell-2026-03-04.db");
    EXPECT_EQ(query(database, "SELECT count(*) FROM results"), "2");
    EXPECT_EQ(query(*newest.restored.replaced, "SELECT count(*) FROM results"), "4");
}

TEST_F(BackupTest, RestoringTheNewestFailsWhenNoBackupPassesItsCheck) {
    api.reset();
    fs::create_directory(backups);
    write_file(backups / "pitchwell-2026-03-01.db", "not a database");
    const std::string before = contents(database);
    try {
        restore_newest(dir.path(), kToday, kNow);
        ADD_FAILURE() << "restored";
    } catch (const std::runtime_error& error) {
        // The whole message is compared: it names the directory searched, not the fault of a
        // single file.
        EXPECT_EQ(std::string(error.what()),
                  "no backup in " + backups.string() + " passes its check");
    }
    EXPECT_TRUE(contents(database) == before);
}

TEST_F(BackupTest, ARestoreWaitsForNoServerAndAServerForNoRestore) {
    write_backup(dir.path(), kToday);
    {
        const DataDirLock server(dir.path(), DataDirLock::Kind::Shared);
        // Two shared locks can be held at once; only the restore, which needs the directory to
        // itself, is turned away.
        const DataDirLock another_server(dir.path(), DataDirLock::Kind::Shared);
        EXPECT_THROW(
            {
                try {
                    restore_database(dir.path(), backups / "pitchwell-2026-03-05.db",
                                     std::chrono::system_clock::now());
                } catch (const std::runtime_error& error) {
                    // The message is checked here and the exception thrown on, so that the outer
                    // macro still sees it and can check its type.
                    EXPECT_NE(std::string(error.what()).find("a server is running on"),
                              std::string::npos);
                    throw;
                }
            },
            std::runtime_error);
    }
    // The shared locks ended with the block above, so the exclusive one can be taken now. The
    // attempt after it must throw at once, although both locks belong to the same process.
    const DataDirLock restore(dir.path(), DataDirLock::Kind::Exclusive);
    EXPECT_THROW(DataDirLock(dir.path(), DataDirLock::Kind::Shared), std::runtime_error);
}

}  // namespace
}  // namespace pitchwell::test
