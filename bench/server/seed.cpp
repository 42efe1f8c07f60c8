#include "seed.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>

namespace {

constexpr std::array<const char*, 5> kModes = {"major", "minor", "dominant7", "diminished",
                                               "augmented"};
constexpr std::array<const char*, 8> kNotes = {"Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"};
constexpr std::array<const char*, 12> kKeys = {"C",  "Db", "D",  "Eb", "E",  "F",
                                               "F#", "G",  "Ab", "A",  "Bb", "B"};
constexpr std::array<const char*, 4> kOctaves = {"1", "3", "5", "all"};

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string("seeding failed: ") + reason + " in " + sql);
    }
}

std::int64_t single_integer(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    std::int64_t value = -1;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

}  // namespace

nlohmann::json bench_answer(std::int64_t i) {
    const std::int64_t level = i % 5 + 1;
    const bool correct = i % 7 != 0;
    return {{"level", level},
            {"lesson", i / 5 % 6 + 1},
            {"note", kNotes[i % 8]},
            {"correct", correct},
            {"timedOut", !correct && i % 2 == 0},
            {"attempts", correct ? 1 : 2},
            {"responseTimeMs", 800 + i % 2000},
            {"octaves", kOctaves[i % 4]},
            {"key", kKeys[i % 12]},
            {"mode", kModes[level - 1]}};
}

void seed_answers(const std::filesystem::path& database, const std::string& username,
                  std::int64_t total) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + database.string());
    }
    exec(db, "PRAGMA journal_mode=WAL; BEGIN");
    const std::int64_t user =
        single_integer(db, "SELECT id FROM users WHERE username = '" + username + "'");
    const std::int64_t have =
        single_integer(db, "SELECT count(*) FROM results WHERE user_id = " + std::to_string(user));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO results (user_id, created_at, level, lesson, note, correct, "
                       "timed_out, attempts, response_time_ms, octaves, key, mode) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                       -1, &insert, nullptr);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    for (std::int64_t i = have; i < total; ++i) {
        const auto answer = bench_answer(i);
        sqlite3_bind_int64(insert, 1, user);
        sqlite3_bind_int64(insert, 2, now - (total - i));
        sqlite3_bind_int64(insert, 3, answer["level"].get<std::int64_t>());
        sqlite3_bind_int64(insert, 4, answer["lesson"].get<std::int64_t>());
        sqlite3_bind_text(insert, 5, kNotes[i % 8], -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, answer["correct"].get<bool>());
        sqlite3_bind_int(insert, 7, answer["timedOut"].get<bool>());
        sqlite3_bind_int64(insert, 8, answer["attempts"].get<std::int64_t>());
        sqlite3_bind_int64(insert, 9, answer["responseTimeMs"].get<std::int64_t>());
        sqlite3_bind_text(insert, 10, kOctaves[i % 4], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 11, kKeys[i % 12], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 12, kModes[i % 5], -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    // The figures the server keeps beside the answers, recomputed from all of them; mastery
    // stays as the posted answers earned it.
    const std::string u = std::to_string(user);
    exec(db, ("UPDATE level_stats SET (exercises, errors, response_time_sum, response_time_count) "
              "= (SELECT count(*), sum(correct = 0), total(response_time_ms), "
              "count(response_time_ms) FROM results r WHERE r.user_id = level_stats.user_id AND "
              "r.level = level_stats.level) WHERE user_id = " +
              u)
                 .c_str());
    exec(db, ("UPDATE lesson_stats SET (exercises, errors, response_time_sum, response_time_count) "
              "= (SELECT count(*), sum(correct = 0), total(response_time_ms), "
              "count(response_time_ms) FROM results r WHERE r.user_id = lesson_stats.user_id AND "
              "r.mode = lesson_stats.mode AND r.lesson = lesson_stats.lesson), last_key = "
              "(SELECT key FROM results r WHERE r.user_id = lesson_stats.user_id AND r.mode = "
              "lesson_stats.mode AND r.lesson = lesson_stats.lesson ORDER BY id DESC LIMIT 1) "
              "WHERE user_id = " +
              u)
                 .c_str());
    exec(db, "COMMIT");
    sqlite3_close(db);
}
