/*
 * Fills one user's results table with made-up but repeatable answers, writing to SQLite directly.
 * Each answer is derived from its index alone, so the same index gives the same content on every
 * run. Both seeding functions open a Database, which starts one transaction, add their rows and
 * then call finish(), which recomputes the stored statistics, commits and has the server's own
 * code rebuild the daily figures. The tables and the user's row must exist beforehand. One
 * function tops up to a total with closely packed timestamps, the other spreads practice sessions
 * over a year.
 */
#include "seed.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>

#include "api/daily.h"
#include "api/database.h"

namespace {

// Indexed by level - 1, so a level and its mode must change together.
constexpr std::array<const char*, 5> kModes = {"major", "minor", "dominant7", "diminished",
                                               "augmented"};
constexpr std::array<const char*, 8> kNotes = {"Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"};
constexpr std::array<const char*, 12> kKeys = {"C",  "Db", "D",  "Eb", "E",  "F",
                                               "F#", "G",  "Ab", "A",  "Bb", "B"};
constexpr std::array<const char*, 4> kOctaves = {"1", "3", "5", "all"};

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before the free below, because the exception text still needs it.
        const std::string reason = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string("seeding failed: ") + reason + " in " + sql);
    }
}

// Gives the first column of the first row, or -1 when the statement does not compile or yields no
// row.
std::int64_t single_integer(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    std::int64_t value = -1;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

}  // namespace

// Index 7, for example, gives level 3, lesson 2, note HighDo, mode dominant7 and key G, answered
// wrongly with Re after 807 ms. Any 30 consecutive indices cover each pair of level and lesson
// once.
nlohmann::json bench_answer(std::int64_t i) {
    const std::int64_t level = i % 5 + 1;
    const bool correct = i % 7 != 0;
    // A wrong answer names a neighbour of the note asked (never Do for HighDo).
    const nlohmann::json wrong =
        correct ? nlohmann::json::array() : nlohmann::json::array({kNotes[(i % 8 + 1) % 7]});
    return {{"level", level},
            {"lesson", i / 5 % 6 + 1},
            {"note", kNotes[i % 8]},
            {"correct", correct},
            {"timedOut", !correct && i % 2 == 0},
            {"attempts", correct ? 1 : 2},
            {"responseTimeMs", 800 + i % 2000},
            {"octaves", kOctaves[i % 4]},
            {"key", kKeys[i % 12]},
            {"mode", kModes[level - 1]},
            {"wrongAnswers", wrong}};
}

namespace {

constexpr std::int64_t kSessionAnswers = 300;
constexpr std::int64_t kAnswerMs = 4000;
constexpr std::int64_t kDays = 366;
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

// Rows become permanent only through finish(), which also closes the connection: call it once,
// after the last add().
struct Database {
    sqlite3* db = nullptr;
    std::int64_t user = -1;
    sqlite3_stmt* insert = nullptr;

    // Kept because finish() opens the same file again through the server's connection class.
    std::filesystem::path file;

    Database(const std::filesystem::path& file, const std::string& username) : file(file) {
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + file.string());
        }
        // The journal mode comes first, since SQLite cannot switch to WAL inside a transaction.
        // The single transaction spares a commit for each row.
        exec(db, "PRAGMA journal_mode=WAL; BEGIN");
        user = single_integer(db, "SELECT id FROM users WHERE username = '" + username + "'");
        sqlite3_prepare_v2(db,
                           "INSERT INTO results (user_id, created_at, level, lesson, note, "
                           "correct, timed_out, attempts, response_time_ms, octaves, key, mode, "
                           "wrong_answers) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                           -1, &insert, nullptr);
    }

    void add(std::int64_t created_at, const nlohmann::json& answer) {
        sqlite3_bind_int64(insert, 1, user);
        sqlite3_bind_int64(insert, 2, created_at);
        sqlite3_bind_int64(insert, 3, answer["level"].get<std::int64_t>());
        sqlite3_bind_int64(insert, 4, answer["lesson"].get<std::int64_t>());
        const auto text = [&](int index, const char* field) {
            const std::string value = answer[field].get<std::string>();
            // SQLite must take its own copy here, as the string is gone when the lambda returns.
            sqlite3_bind_text(insert, index, value.c_str(), -1, SQLITE_TRANSIENT);
        };
        text(5, "note");
        sqlite3_bind_int(insert, 6, answer["correct"].get<bool>());
        sqlite3_bind_int(insert, 7, answer["timedOut"].get<bool>());
        sqlite3_bind_int64(insert, 8, answer["attempts"].get<std::int64_t>());
        sqlite3_bind_int64(insert, 9, answer["responseTimeMs"].get<std::int64_t>());
        text(10, "octaves");
        text(11, "key");
        text(12, "mode");
        std::string wrong;  // stored as the server does: the names separated by spaces
        for (const auto& name : answer["wrongAnswers"]) {
            if (!wrong.empty()) wrong += ' ';
            wrong += name.get<std::string>();
        }
        sqlite3_bind_text(insert, 13, wrong.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        // Makes the statement ready for the next row; old bindings survive a reset, but each call
        // overwrites all thirteen.
        sqlite3_reset(insert);
    }

    // The figures the server keeps beside the answers, recomputed from all of them; mastery
    // stays as the posted answers earned it.
    void finish() {
        // An unfinalized statement would make sqlite3_close refuse to close the connection.
        sqlite3_finalize(insert);
        const std::string u = std::to_string(user);
        // Adds zeroed rows for levels that have none, because the UPDATE after it changes existing
        // rows only.
        exec(db,
             ("INSERT OR IGNORE INTO level_stats (user_id, level, exercises, errors, "
              "response_time_sum, response_time_count) SELECT DISTINCT user_id, level, 0, 0, 0, 0 "
              "FROM results WHERE user_id = " +
              u)
                 .c_str());
        // Sets totals instead of adding to them, so repeating it does not count answers twice.
        exec(db,
             ("UPDATE level_stats SET (exercises, errors, response_time_sum, "
              "response_time_count) = (SELECT count(*), sum(correct = 0), total(response_time_ms), "
              "count(response_time_ms) FROM results r WHERE r.user_id = level_stats.user_id AND "
              "r.level = level_stats.level) WHERE user_id = " +
              u)
                 .c_str());
        exec(
            db,
            ("INSERT OR IGNORE INTO lesson_stats (user_id, mode, lesson, exercises, errors, "
             "response_time_sum, response_time_count) SELECT DISTINCT user_id, mode, lesson, 0, 0, "
             "0, 0 FROM results WHERE user_id = " +
             u)
                .c_str());
        // The last key is that of the newest answer, with the higher id deciding between equal
        // times.
        exec(db,
             ("UPDATE lesson_stats SET (exercises, errors, response_time_sum, "
              "response_time_count) = (SELECT count(*), sum(correct = 0), total(response_time_ms), "
              "count(response_time_ms) FROM results r WHERE r.user_id = lesson_stats.user_id AND "
              "r.mode = lesson_stats.mode AND r.lesson = lesson_stats.lesson), last_key = "
              "(SELECT key FROM results r WHERE r.user_id = lesson_stats.user_id AND r.mode = "
              "lesson_stats.mode AND r.lesson = lesson_stats.lesson ORDER BY created_at DESC, id "
              "DESC LIMIT 1) WHERE user_id = " +
              u)
                 .c_str());
        // The commit has to precede the second connection, which needs to see these rows and take
        // the write lock itself.
        exec(db, "COMMIT");
        sqlite3_close(db);
        db = nullptr;
        // The daily figures as the server makes them from the answers.
        pitchwell::db::Connection server(file);
        server.exec("BEGIN IMMEDIATE");
        pitchwell::store::rebuild_day_figures(server);
        server.exec("COMMIT");
    }
};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Counts existing answers towards the total: with 400 present and 1000 wanted, it adds indices 400
// to 999, stamped from 600 ms to 1 ms before now. With enough present it adds none, but still
// recomputes the figures.
void seed_answers(const std::filesystem::path& database, const std::string& username,
                  std::int64_t total) {
    Database db(database, username);
    const std::int64_t have = single_integer(
        db.db, "SELECT count(*) FROM results WHERE user_id = " + std::to_string(db.user));
    const std::int64_t now = now_ms();
    for (std::int64_t i = have; i < total; ++i) db.add(now - (total - i), bench_answer(i));
    db.finish();
}

// Adds the full total whatever the user already has.
void seed_practice(const std::filesystem::path& database, const std::string& username,
                   std::int64_t total) {
    Database db(database, username);
    const std::int64_t sessions = (total + kSessionAnswers - 1) / kSessionAnswers;
    // Rounded up so that the sessions fit into 366 days, today included: 300000 answers make 1000
    // sessions, 3 a day over 334 days. A total of 0 gives 0 here, but the loop that divides by it
    // never runs.
    const std::int64_t per_day = (sessions + kDays - 1) / kDays;
    // Sessions start at 08:00 UTC, one after the other with 10 minutes between them.
    const std::int64_t first_day = now_ms() / kDayMs - kDays + 1;
    // 20 minutes of answers plus the pause make 30 minutes, so 32 sessions fit between 08:00 and
    // midnight.
    const std::int64_t session_ms = kSessionAnswers * kAnswerMs + 10 * 60 * 1000;
    for (std::int64_t i = 0; i < total; ++i) {
        const std::int64_t session = i / kSessionAnswers;
        nlohmann::json answer = bench_answer(i);
        // A whole session stays on one level, lesson and mode, replacing the values that vary with
        // each answer.
        const std::int64_t level = session % 5 + 1;
        answer["level"] = level;
        answer["lesson"] = session / 5 % 6 + 1;
        answer["mode"] = kModes[level - 1];
        // With 3 sessions a day, session 7 falls on the third day, second slot, at 08:30.
        const std::int64_t start = (first_day + session / per_day) * kDayMs + 8 * 60 * 60 * 1000 +
                                   session % per_day * session_ms;
        db.add(start + i % kSessionAnswers * kAnswerMs, answer);
    }
    db.finish();
}
