// The database file: its mode, what is refused and left untouched, migration, and concurrent
// writers.

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "api/database.h"
#include "api/store.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

// Gives the whole file as bytes, so that a test can compare it before and after a refused opening.
// The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
// string.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Storage, TheDatabaseAndItsLogArePrivateToTheirOwner) {
    TempDir dir;
    Api api(dir.path(), "secret");
    // Registering makes a write, so the log and its shared-memory file exist. `api` stays open
    // during the checks because SQLite removes both files when the last connection closes.
    api.handle(
        ApiRequest{"POST", "/api/auth/register", {{"username", "a"}, {"password", "b"}}, {}});
    for (const char* name : {"pitchwell.db", "pitchwell.db-wal", "pitchwell.db-shm"}) {
        struct stat info {};
        ASSERT_EQ(stat((dir.path() / name).c_str(), &info), 0) << name;
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for group and others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

TEST(Storage, AFileThatIsNotADatabaseIsRefusedAndLeftAsItIs) {
    TempDir dir;
    const auto file = dir.path() / "pitchwell.db";
    const std::string text(4096, 'z');
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the database is opened on it.
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_THROW(Api(dir.path(), "secret"), std::runtime_error);
    EXPECT_TRUE(contents(file) == text);  // compared whole, not printed
}

TEST(Storage, ADatabaseFromANewerVersionIsRefusedAndLeftAsItIs) {
    TempDir dir;
    const auto file = dir.path() / "pitchwell.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // SQLite keeps user_version in the file for the application's own use; here it holds the
    // number of the schema.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 99;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Closed before the bytes are read, so that the copy is compared with a file no connection is
    // still working on.
    sqlite3_close(db);
    const std::string before = contents(file);

    // A try block instead of EXPECT_THROW, because the message is checked too: it must name the
    // version that was found.
    try {
        Api api(dir.path(), "secret");
        ADD_FAILURE() << "opened a database of schema version 99";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("99"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(contents(file) == before);
}

// What the fifth schema added to the results, taken away again: the mode index and the wrong
// answers, which the lesson index first stops carrying.
constexpr const char* kWithoutWrongAnswers =
    "DROP INDEX results_by_mode; DROP INDEX results_by_lesson; "
    "CREATE INDEX results_by_lesson ON results (user_id, mode, lesson, created_at, id, correct, "
    "note); ALTER TABLE results DROP COLUMN wrong_answers; ";

// Runs SQL on the database with a connection of its own; gives the first column of the last row.
std::string query(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string last;
    // SQLite calls this once per row. Each call overwrites the text, so the last row remains, and
    // returning 0 asks for the next one. A NULL becomes an empty text, and so does a statement
    // that gives no rows. The lambda captures nothing, since only then does it convert to the C
    // function pointer; the target comes in through `out`.
    const auto keep = [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
        return 0;
    };
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, keep, &last, &error), SQLITE_OK) << (error ? error : "");
    // SQLite allocates the message, so it is released here, after the line above has printed it.
    // Without an error the pointer is null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(db);
    return last;
}

// Holds `count` leases at once, then calls `then` with them still held.
void holding(db::Pool& pool, int count, const std::function<void()>& then) {
    if (count == 0) return then();
    // Each level of the recursion keeps one lease in a local variable, so `count` leases are held
    // when the innermost call runs `then`. They are given back one by one as the calls return.
    const auto lease = pool.acquire();
    holding(pool, count - 1, then);
}

TEST(Storage, ThePoolKeepsAtMostItsIdleLimitOpen) {
    TempDir dir;
    db::Pool pool(store::open_database(dir.path()), 3);
    // The limit of 3 is no cap on lending: twelve leases at once open twelve connections. It takes
    // effect when they come back, and nine are closed.
    holding(pool, 12, [&] { EXPECT_EQ(pool.open_connections(), 12u); });
    EXPECT_EQ(pool.open_connections(), 3u);
    holding(pool, 2, [&] { EXPECT_EQ(pool.open_connections(), 3u); });  // the idle ones lent
    EXPECT_EQ(pool.open_connections(), 3u);
}

TEST_F(ApiTest, ADatabaseOfTheFirstSchemaKeepsItsAnswersAndFiguresWhenMigrated) {
    const std::string token = register_user("ann");
    post_answers(token, "xxxxxcccccccccc");  // mastered by 10 in a row at a lifetime 67 %
    // Thirty hours is more than a day, so the next answers fall on another date whatever the time
    // of day is now.
    now += std::chrono::hours(30);
    post_answers(token, "cc");  // on another day
    const json before = report(token);
    const json days_before = call("GET", "/api/results/daily", nullptr, token).body;
    ASSERT_EQ(days_before["days"].size(), 2u);
    // The server's own connections go first, so that the SQL below changes a file nobody else has
    // open.
    api.reset();
    // What the first schema had: its two result indexes, no quarter-hour figures.
    const auto file = dir.path() / "pitchwell.db";
    // kWithoutWrongAnswers makes results_by_lesson anew in a later form, so the index is dropped
    // once more and built as the first schema had it. With day_stats gone, the daily figures can
    // only come back from the stored answers. Setting user_version last makes the next opening
    // take the file for version 1.
    query(file, (std::string("ALTER TABLE users DROP COLUMN daily_goal; ") + kWithoutWrongAnswers +
                 "DROP INDEX results_by_lesson; DROP INDEX results_by_user; DROP TABLE day_stats; "
                 "CREATE INDEX results_by_user ON results (user_id, id); "
                 "CREATE INDEX results_by_lesson ON results (user_id, mode, lesson, id); "
                 "PRAGMA user_version = 1;")
                    .c_str());

    api = open();
    EXPECT_EQ(query(file, "PRAGMA user_version"),
              std::to_string(store::schema_version_supported()));
    // The confusion windows are read from these two indexes alone.
    EXPECT_EQ(query(file, "SELECT name FROM pragma_index_info('results_by_lesson')"),
              "wrong_answers");
    EXPECT_EQ(query(file, "SELECT name FROM pragma_index_info('results_by_mode')"),
              "wrong_answers");
    EXPECT_EQ(report(token), before);
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, token).body, days_before);
    // The latest ten become nine right and one wrong, 90 %, while the lifetime rate is 12 of 18,
    // 67 %. The 90 shows that the lesson is still known as mastered by its run of ten.
    post_answers(token, "x");  // the window of 10 now holds one error
    const json entry = lesson_entry(token, "major", 1);
    EXPECT_EQ(entry["successPercentage"], 90);
    EXPECT_EQ(entry["mastered"], true);
}

TEST_F(ApiTest, TheDailyFiguresOfTheThirdSchemaAreMadeAnewFromTheAnswers) {
    // Answers on both sides of several local midnights, in two lessons and without a mode, of
    // two users.
    const std::string ann = register_user("ann");
    const std::string bob = register_user("bob");
    // The loop moves the clock back into the past, so the present is kept to be restored before
    // the daily figures are asked for.
    const auto today = now;
    json untimed = answer(false);
    untimed.erase("mode");
    untimed.erase("responseTimeMs");
    json lesson2 = answer();
    lesson2["lesson"] = 2;
    // Fifteen rounds, 0 to 70 hours back, so the answers are stored newest first. The minutes vary
    // as well: hour 5 goes back another 35 minutes and hour 10 another 10, since 70 % 60 is 10.
    for (int hour = 0; hour < 72; hour += 5) {
        now = today - std::chrono::hours(hour) - std::chrono::minutes(7 * hour % 60);
        // Even hours get a right and a wrong answer, odd ones a time-out. Every third hour goes to
        // the answers without mode or time, the others to lesson 2: hour 10 posts "cx" to lesson
        // 2, hour 15 a "t" without a mode.
        post_answers(ann, hour % 2 == 0 ? "cx" : "t", hour % 3 == 0 ? untimed : lesson2);
        post_answers(bob, "c");
    }
    now = today;
    // Read as minutes, the offsets are 5 h 45, 9 h 30, 14 h and 12 h to either side of UTC. Each
    // puts midnight elsewhere, so the same answers are split into days differently.
    const char* queries[] = {"days=4", "days=4&tzOffset=345", "days=4&tzOffset=-570",
                             "days=4&tzOffset=840", "days=4&tzOffset=-720"};
    std::vector<json> before;
    for (const char* daily : queries) {
        before.push_back(call("GET", "/api/results/daily", nullptr, ann, daily).body);
        // Makes sure there is something to compare: two empty lists would be equal too.
        ASSERT_GE(before.back()["days"].size(), 6u) << daily;
    }
    const json bob_before = call("GET", "/api/results/daily", nullptr, bob).body;
    api.reset();
    // What the third schema had: a row per quarter-hour and lesson (its figures not needed).
    const auto file = dir.path() / "pitchwell.db";
    // The old table is created empty. A migration that copied its rows would lose every figure, so
    // the comparison below passes only if the days are counted from the results.
    query(file,
          (std::string("ALTER TABLE users DROP COLUMN daily_goal; ") + kWithoutWrongAnswers +
           "DROP TABLE day_stats; CREATE TABLE quarter_stats (user_id INTEGER NOT NULL, quarter "
           "INTEGER NOT NULL, mode TEXT NOT NULL, lesson INTEGER NOT NULL, exercises INTEGER NOT "
           "NULL, errors INTEGER NOT NULL, response_time_sum INTEGER NOT NULL, "
           "response_time_count INTEGER NOT NULL, PRIMARY KEY (user_id, quarter, mode, lesson)) "
           "WITHOUT ROWID; PRAGMA user_version = 3;")
              .c_str());

    api = open();
    EXPECT_EQ(query(file, "PRAGMA user_version"),
              std::to_string(store::schema_version_supported()));
    // The table of the old schema must be gone after the migration.
    EXPECT_EQ(query(file, "SELECT count(*) FROM sqlite_schema WHERE name = 'quarter_stats'"), "0");
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        EXPECT_EQ(call("GET", "/api/results/daily", nullptr, ann, queries[i]).body, before[i])
            << queries[i];
    }
    // The other user's days are rebuilt separately, without the first user's answers in them.
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, bob).body, bob_before);
}

TEST_F(ApiTest, AnswersOfTheFourthSchemaSayNothingOfWhatWasAnsweredWronglyWhenMigrated) {
    const std::string token = register_user("ann");
    json fa = answer(false);
    fa["note"] = "Fa";
    // Three answers to "Fa" that name no wrong notes; the migration has to leave them like that.
    post_answers(token, "xxc", fa);
    const json before = report(token);
    api.reset();
    const auto file = dir.path() / "pitchwell.db";
    query(file, (std::string("ALTER TABLE users DROP COLUMN daily_goal; ") + kWithoutWrongAnswers +
                 "PRAGMA user_version = 4;")
                    .c_str());

    api = open();
    EXPECT_EQ(query(file, "PRAGMA user_version"),
              std::to_string(store::schema_version_supported()));
    // The new column is NULL, meaning not recorded, and not an empty list, which would claim that
    // nothing wrong had been answered.
    EXPECT_EQ(query(file, "SELECT count(*) FROM results WHERE wrong_answers IS NULL"), "3");
    EXPECT_EQ(report(token), before);
    // Asks again on each call, so the same lambda shows the figures before and after the new
    // answer.
    const auto confusion = [&] {
        return call("GET", "/api/results/confusion", nullptr, token, "mode=major").body;
    };
    EXPECT_EQ(confusion()["answers"], 3);
    EXPECT_EQ(confusion()["recorded"], 0);
    // The braces make this the JSON list ["Mi"], not the text "Mi".
    fa["wrongAnswers"] = {"Mi"};
    post_answers(token, "x", fa);
    EXPECT_EQ(confusion()["recorded"], 1);
    // "Fa" is the fourth note of the scale, hence row 3. It was asked four times, but "asked" is
    // 1, as the three answers with nothing recorded stay out of the row.
    EXPECT_EQ(confusion()["rows"][3], json::parse(R"({"note": "Fa", "asked": 1,
        "firstWrong": {"Mi": 1}, "allWrong": {"Mi": 1}})"));
}

TEST_F(ApiTest, AccountsOfTheFifthSchemaGetTheDefaultDailyGoalWhenMigrated) {
    const std::string token = register_user("ann");
    // No dailyGoal is sent, and the settings are accepted without it.
    const json settings = {{"defaultLevel", 3},
                           {"iterationsPerLevel", 20},
                           {"responseTimeSeconds", 30},
                           {"noteNomenclature", "anglo"}};
    ASSERT_EQ(call("PUT", "/api/settings", settings, token).status, 200);
    api.reset();
    const auto file = dir.path() / "pitchwell.db";
    // The fifth schema lacks only this column, so nothing else has to be taken away.
    query(file, "ALTER TABLE users DROP COLUMN daily_goal; PRAGMA user_version = 5;");

    api = open();
    EXPECT_EQ(query(file, "PRAGMA user_version"),
              std::to_string(store::schema_version_supported()));
    // The four settings must survive unchanged, with the goal of 20 as the only addition.
    json expected = settings;
    expected["dailyGoal"] = 20;
    EXPECT_EQ(call("GET", "/api/settings", nullptr, token).body, expected);
}

TEST_F(ApiTest, ConcurrentPostersAreAllCountedExactly) {
    constexpr int kPosters = 8;
    constexpr int kEach = 40;
    std::vector<std::string> tokens;
    for (int i = 0; i < kPosters; ++i) tokens.push_back(register_user("user" + std::to_string(i)));
    const std::string shared = tokens[0];

    // Sized before the threads start. Each thread then appends only to its own list, so no lock is
    // needed.
    std::vector<std::vector<std::int64_t>> ids(kPosters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPosters; ++i) {
        // `i` is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n) {
                // Half the posters write to one user's lessons, the others to their own; all
                // of them read reports in between.
                json result = answer(n % 4 != 0);
                result["lesson"] = 1 + n % 6;
                // Posters 0, 2, 4 and 6 write as the first user, 1, 3, 5 and 7 as themselves. The
                // shared user therefore gets 4 * 40 = 160 answers.
                const auto response = post_result(i % 2 == 0 ? shared : tokens[i], result);
                if (response.status != 201) {
                    ADD_FAILURE() << response.body.dump();
                    return;
                }
                ids[i].push_back(response.body["id"]);
                if (n % 10 == 0) call("GET", "/api/results", nullptr, tokens[i]);
            }
        });
    }
    // The ids may be read only once all threads have ended.
    for (auto& thread : threads) thread.join();

    std::set<std::int64_t> distinct;
    for (const auto& list : ids) distinct.insert(list.begin(), list.end());
    // 320 different ids: no answer was lost and no id was given twice, across users as well.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kPosters * kEach));

    const json shared_report = report(shared);
    // Two posters that read the same old count and both wrote it back plus one would leave less
    // than 160 here. The totals by mode and by lesson are checked too, so that no grouping falls
    // behind the others.
    EXPECT_EQ(shared_report["summary"][0]["exercises"], kEach * kPosters / 2);
    EXPECT_EQ(shared_report["summaryByMode"][0]["exercises"], kEach * kPosters / 2);
    std::int64_t lesson_total = 0;
    for (const auto& entry : shared_report["summaryByLesson"])
        lesson_total += entry["exercises"].get<std::int64_t>();
    EXPECT_EQ(lesson_total, kEach * kPosters / 2);
    EXPECT_EQ(shared_report["summary"][0]["successPercentage"], 75);
    // A poster with an account of its own has exactly its 40 answers and none of the shared ones.
    EXPECT_EQ(report(tokens[1])["summary"][0]["exercises"], kEach);
}

}  // namespace
}  // namespace pitchwell::test
