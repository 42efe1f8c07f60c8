// Storage schema (PRAGMA user_version 7), in DATA_DIR/pitchwell.db. Times are milliseconds
// since the Unix epoch, UTC. Booleans are 0 or 1.
//
//   users        id, username (unique ignoring ASCII case; in NFC as typed, for accounts made
//                since names are normalised, as typed before), password_hash (Argon2id
//                string), created_at, and the settings: default_level, iterations_per_level,
//                response_time_seconds, note_nomenclature, daily_goal (column defaults = a new
//                account's).
//   sessions     token_hash (HMAC-SHA256 of the cookie's token, 32-byte blob), user_id,
//                expires_at. The token itself is never stored.
//   results      one row per answer: id, user_id, created_at, level, lesson, note, correct,
//                timed_out, attempts, and response_time_ms, octaves, key, mode, each NULL when the
//                client left it out, and wrong_answers: the degrees answered wrongly, in order,
//                separated by spaces ('' for none, NULL when the client did not say). Answers are
//                ordered by created_at, then id (imported answers may be older than stored ones).
//                Index (user_id, mode, lesson, created_at, id, correct, note, wrong_answers)
//                holds all a lesson's latest answers say about mastery, weak notes and what they
//                were heard as, so reading them visits no table rows; (user_id, created_at, id)
//                serves the newest answers, the export and duplicate checks; (user_id, mode,
//                created_at, id, note, wrong_answers) a mode's latest answers across its lessons.
//   level_stats  per (user_id, level): exercises, errors, response_time_sum, response_time_count
//                (count of answers with a response time).
//   lesson_stats per (user_id, mode, lesson), mode 'unspecified' for results without one: the same
//                four figures, last_key (key of the latest answer, NULL when it had none) and
//                mastered_by (NULL: not mastered; 0: by the lifetime rate; 10, 15 or 20: by a run
//                of that many latest answers). Once set, mastered_by never changes.
//   day_stats    per (user_id, day), day the UTC day (created_at / 86400000): the four figures of
//                that day's answers per UTC quarter-hour, mode and lesson, in one blob (its
//                format in daily.h), for the daily figures. One row per day keeps a request for
//                half a year at about 180 rows, whatever the offset it asks the days in.
//
// The three stats tables are kept up to date by add_answers, in the transaction that inserts the
// results; a tool that inserts results directly must add to them too (errors = answers with
// correct = 0), which for day_stats store::rebuild_day_figures (daily.h) does.

#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "common/errno_text.h"
#include "confusion.h"
#include "daily.h"
#include "user_names.h"

namespace pitchwell::store {

namespace {

// Each entry brings the schema from version i to i + 1: its SQL, then its function if it has one.
struct Migration {
    const char* sql;
    void (*then)(db::Connection&) = nullptr;
};

constexpr std::array<Migration, 7> kMigrations = {{{R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    default_level INTEGER NOT NULL DEFAULT 1,
    iterations_per_level INTEGER NOT NULL DEFAULT 10,
    response_time_seconds INTEGER NOT NULL DEFAULT 10,
    note_nomenclature TEXT NOT NULL DEFAULT 'latin'
);
CREATE TABLE sessions (
    token_hash BLOB PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_by_expiry ON sessions (expires_at);
CREATE TABLE results (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    level INTEGER NOT NULL,
    lesson INTEGER NOT NULL,
    note TEXT NOT NULL,
    correct INTEGER NOT NULL,
    timed_out INTEGER NOT NULL,
    attempts INTEGER NOT NULL,
    response_time_ms INTEGER,
    octaves TEXT,
    key TEXT,
    mode TEXT
);
CREATE INDEX results_by_user ON results (user_id, id);
CREATE INDEX results_by_lesson ON results (user_id, mode, lesson, id);
CREATE TABLE level_stats (
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    level INTEGER NOT NULL,
    exercises INTEGER NOT NULL,
    errors INTEGER NOT NULL,
    response_time_sum INTEGER NOT NULL,
    response_time_count INTEGER NOT NULL,
    PRIMARY KEY (user_id, level)
) WITHOUT ROWID;
CREATE TABLE lesson_stats (
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    mode TEXT NOT NULL,
    lesson INTEGER NOT NULL,
    exercises INTEGER NOT NULL,
    errors INTEGER NOT NULL,
    response_time_sum INTEGER NOT NULL,
    response_time_count INTEGER NOT NULL,
    last_key TEXT,
    mastered_by INTEGER,
    PRIMARY KEY (user_id, mode, lesson)
) WITHOUT ROWID;
)sql"},
                                                   {R"sql(
-- A lesson's latest answers are read from the index alone, however long the history.
DROP INDEX results_by_lesson;
CREATE INDEX results_by_lesson ON results (user_id, mode, lesson, id, correct);
)sql"},
                                                   {R"sql(
-- Answers in the order of their time, which an import can make differ from the order of ids;
-- the lesson index also gives the notes of the latest answers. Per-quarter-hour figures for
-- the daily view, made from the answers so far.
DROP INDEX results_by_user;
CREATE INDEX results_by_user ON results (user_id, created_at, id);
DROP INDEX results_by_lesson;
CREATE INDEX results_by_lesson ON results (user_id, mode, lesson, created_at, id, correct, note);
CREATE TABLE quarter_stats (
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    quarter INTEGER NOT NULL,
    mode TEXT NOT NULL,
    lesson INTEGER NOT NULL,
    exercises INTEGER NOT NULL,
    errors INTEGER NOT NULL,
    response_time_sum INTEGER NOT NULL,
    response_time_count INTEGER NOT NULL,
    PRIMARY KEY (user_id, quarter, mode, lesson)
) WITHOUT ROWID;
INSERT INTO quarter_stats
SELECT user_id, created_at / 900000, coalesce(mode, 'unspecified'), lesson, count(*),
       sum(correct = 0), coalesce(sum(response_time_ms), 0), count(response_time_ms)
FROM results GROUP BY 1, 2, 3, 4;
)sql"},
                                                   {R"sql(
-- The daily figures one row per UTC day instead of one per quarter-hour and lesson, made anew
-- from the answers.
DROP TABLE quarter_stats;
CREATE TABLE day_stats (
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    day INTEGER NOT NULL,
    figures BLOB NOT NULL,
    PRIMARY KEY (user_id, day)
) WITHOUT ROWID;
)sql",
                                                    store::rebuild_day_figures},
                                                   {R"sql(
-- What each question was heard as, and a mode's latest answers over all its lessons.
ALTER TABLE results ADD COLUMN wrong_answers TEXT;
CREATE INDEX results_by_mode ON results (user_id, mode, created_at, id);
)sql"},
                                                   {R"sql(
-- A daily goal of exercises; every account starts with the default one.
ALTER TABLE users ADD COLUMN daily_goal INTEGER NOT NULL DEFAULT 20;
)sql"},
                                                   {R"sql(
-- What a window of latest answers was heard as is read from the indexes alone, without a visit
-- to each answer's row.
DROP INDEX results_by_lesson;
CREATE INDEX results_by_lesson
    ON results (user_id, mode, lesson, created_at, id, correct, note, wrong_answers);
DROP INDEX results_by_mode;
CREATE INDEX results_by_mode ON results (user_id, mode, created_at, id, note, wrong_answers);
)sql"}}};

constexpr std::int64_t kSchemaVersion = kMigrations.size();

// Created owner-only before SQLite opens it; SQLite gives its -wal and -shm files the same mode.
void create_private_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS) {
            throw UnwritableDatabase("database not writable: " + file.string() + ": " +
                                     errno_text(error));
        }
        throw db::Error("cannot open database " + file.string() + ": " + errno_text(error));
    }
    struct stat info {};
    const bool widened = ::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0;
    const bool narrowed = !widened || ::fchmod(fd, 0600) == 0;
    const int error = errno;  // before close() may change it
    ::close(fd);
    if (!narrowed) {
        throw db::Error("cannot make database " + file.string() + " private: " + errno_text(error));
    }
}

// SQLite's reading of the file as a whole, asked once something failed: whether it is no
// database or a malformed one (then its message), rather than, say, locked by another process.
std::optional<std::string> damage(db::Connection& db) {
    const int rc =
        sqlite3_exec(db.handle(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if ((rc & 0xff) != SQLITE_NOTADB && (rc & 0xff) != SQLITE_CORRUPT) return std::nullopt;
    return sqlite3_errstr(rc);
}

std::int64_t schema_version(db::Connection& db) {
    auto query = db.prepare("PRAGMA user_version");
    query.step();
    return query.integer(0);
}

// Nothing is written to a file that is not a database or that a newer version wrote: the
// version is read before anything else is done. Gives the version.
std::int64_t refuse_foreign(db::Connection& db, const std::filesystem::path& file) {
    std::int64_t version = 0;
    try {
        version = schema_version(db);
    } catch (const db::Error& error) {
        throw db::Error("cannot open database " + file.string() + ": " + error.what());
    }
    if (version > kSchemaVersion) {
        throw NewerDatabase("database too new: " + file.string() + " has schema version " +
                            std::to_string(version) + ", newer than this server's " +
                            std::to_string(kSchemaVersion));
    }
    return version;
}

void migrate(db::Connection& db) {
    db.apply_settings();
    db.exec("BEGIN IMMEDIATE");
    try {
        const std::int64_t version = schema_version(db);
        if (version < kSchemaVersion) {
            for (std::int64_t step = version; step < kSchemaVersion; ++step) {
                const Migration& migration = kMigrations[static_cast<std::size_t>(step)];
                db.exec(migration.sql);
                if (migration.then != nullptr) migration.then(db);
            }
            db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        }
        db.exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Results keep an absent mode as NULL; the figures name it 'unspecified'.
std::optional<std::string> stored_mode(std::string_view reported_mode) {
    if (reported_mode == kUnspecifiedMode) return std::nullopt;
    return std::string(reported_mode);
}

Tally tally_from(const db::Statement& row, int first_column) {
    return Tally{row.integer(first_column), row.integer(first_column + 1),
                 row.integer(first_column + 2), row.integer(first_column + 3)};
}

std::optional<MasteredBy> mastered_from(const std::optional<std::int64_t>& stored) {
    if (!stored) return std::nullopt;
    return static_cast<MasteredBy>(*stored);
}

// A column as a table definition would write it, with its reference to another table if any.
std::string column_outline(const db::Statement& column, const std::string& reference) {
    std::string text = column.text(0);
    if (const std::string type = column.text(1); !type.empty()) text.append(" ").append(type);
    if (column.integer(2) != 0) text.append(" NOT NULL");
    if (const auto fallback = column.optional_text(3)) text.append(" DEFAULT ").append(*fallback);
    if (column.integer(4) != 0) {
        text.append(" PRIMARY KEY ").append(std::to_string(column.integer(4)));
    }
    if (column.integer(5) != 0) text.append(" HIDDEN");
    return text.append(reference);
}

// A table's columns, each as a definition would write it, then "WITHOUT ROWID" or "STRICT" if it
// is such a table.
std::vector<std::string> table_outline(db::Connection& db, const std::string& table) {
    std::map<std::string, std::string> references;  // by the referring column
    auto keys = db.prepare(
        "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM "
        "pragma_foreign_key_list(?1)");
    keys.bind(1, table);
    while (keys.step()) {
        references[keys.text(0)] += " REFERENCES " + keys.text(1) + " (" + keys.text(2) +
                                    ") ON UPDATE " + keys.text(3) + " ON DELETE " + keys.text(4);
    }
    std::vector<std::string> parts;
    auto columns = db.prepare(
        "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) "
        "ORDER BY cid");
    columns.bind(1, table);
    while (columns.step()) {
        parts.push_back("column " + column_outline(columns, references[columns.text(0)]));
    }
    auto kind = db.prepare("SELECT wr, strict FROM pragma_table_list(?1)");
    kind.bind(1, table);
    if (kind.step()) {
        if (kind.integer(0) != 0) parts.emplace_back("WITHOUT ROWID");
        if (kind.integer(1) != 0) parts.emplace_back("STRICT");
    }
    return parts;
}

// An index's table, its keys in order, and whether it is unique or partial.
std::vector<std::string> index_outline(db::Connection& db, const std::string& index,
                                       const std::string& table) {
    std::vector<std::string> parts{"on " + table};
    auto columns = db.prepare(
        "SELECT coalesce(name, '<expression>'), \"desc\", coll FROM pragma_index_xinfo(?1) "
        "WHERE key = 1 ORDER BY seqno");
    columns.bind(1, index);
    while (columns.step()) {
        parts.push_back("key " + columns.text(0) + (columns.integer(1) != 0 ? " DESC" : "") +
                        " COLLATE " + columns.text(2));
    }
    auto kind = db.prepare("SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2");
    kind.bind(1, table).bind(2, index);
    if (kind.step()) {
        if (kind.integer(0) != 0) parts.emplace_back("UNIQUE");
        if (kind.integer(1) != 0) parts.emplace_back("a WHERE clause");
    }
    return parts;
}

// Every object of the schema ("table users", "index results_by_user", …) and the parts that
// define it. SQLite's own statistics tables, which ANALYZE makes, are not part of it.
std::map<std::string, std::vector<std::string>> schema_outline(db::Connection& db) {
    std::map<std::string, std::vector<std::string>> outline;
    auto objects = db.prepare(
        "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
        "WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\'");
    while (objects.step()) {
        const std::string type = objects.text(0), name = objects.text(1);
        std::vector<std::string> definition;
        if (type == "table") {
            definition = table_outline(db, name);
        } else if (type == "index") {
            definition = index_outline(db, name, objects.text(2));
        } else {
            definition = {objects.text(3)};  // a trigger or a view, which the server makes none of
        }
        outline.emplace(std::string(type).append(" ").append(name), std::move(definition));
    }
    return outline;
}

}  // namespace

std::int64_t schema_version_supported() { return kSchemaVersion; }

std::unique_ptr<db::Connection> open_database(const std::filesystem::path& data_dir) {
    const auto file = data_dir / "pitchwell.db";
    create_private_file(file);
    auto db = std::make_unique<db::Connection>(file);
    try {
        const std::int64_t version = refuse_foreign(*db, file);
        // A database at the current version was made (or last brought up to date) here, already
        // in WAL mode: nothing more is done before the server starts listening. Reading the schema
        // waits for the first request.
        if (version < kSchemaVersion) {
            // WAL lets readers run beside the writer; it is kept in the file for every later
            // connection.
            db->exec("PRAGMA journal_mode=WAL");
            migrate(*db);
        }
    } catch (const NewerDatabase&) {
        throw;
    } catch (const db::Error&) {
        if (const auto reason = damage(*db)) {
            throw DamagedDatabase("database damaged: " + file.string() + ": " + *reason);
        }
        throw;
    }
    return db;
}

void bring_up_to_date(db::Connection& db) {
    if (refuse_foreign(db, db.file()) < kSchemaVersion) migrate(db);
}

std::optional<std::string> schema_difference(db::Connection& db) {
    db::Connection reference(":memory:");
    migrate(reference);
    const auto wanted = schema_outline(reference);
    const auto found = schema_outline(db);
    for (const auto& [object, parts] : wanted) {
        const auto match = found.find(object);
        if (match == found.end()) return "no " + object;
        const std::vector<std::string>& has = match->second;
        for (const auto& part : parts) {
            if (std::ranges::find(has, part) == has.end()) {
                return std::string(object).append(" lacks ").append(part);
            }
        }
        for (const auto& part : has) {
            if (std::ranges::find(parts, part) == parts.end()) {
                return std::string(object).append(" has ").append(part).append(
                    ", which this server does not make");
            }
        }
        if (has != parts) return object + " has its parts in another order";
    }
    for (const auto& [object, definition] : found) {
        if (!wanted.contains(object)) return "unexpected " + object;
    }
    return std::nullopt;
}

std::optional<Account> find_account(db::Connection& db, std::string_view username) {
    const auto exactly = [&db](std::string_view name) -> std::optional<Account> {
        auto query =
            db.prepare("SELECT id, username, password_hash FROM users WHERE username = ?1");
        query.bind(1, name);
        if (!query.step()) return std::nullopt;
        return Account{User{query.integer(0), query.text(1)}, query.text(2)};
    };
    // The form as typed first: accounts made before names were kept in NFC may share a form.
    if (auto account = exactly(username)) return account;
    if (is_ascii(username)) return std::nullopt;  // no other name has its form
    const std::string composed = nfc(username);
    if (composed != username) {
        if (auto account = exactly(composed)) return account;
    }
    // A name stored in another form, by an account made before names were kept in NFC.
    const std::string key = name_key(username);
    auto others = db.prepare(
        "SELECT id, username, password_hash FROM users WHERE username GLOB '*[^ -~]*' "
        "ORDER BY id");
    while (others.step()) {
        if (name_key(others.text(1)) == key) {
            return Account{User{others.integer(0), others.text(1)}, others.text(2)};
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> create_account(db::Connection& db, std::string_view username,
                                           std::string_view password_hash, std::int64_t now_ms) {
    if (find_account(db, username)) return std::nullopt;
    auto insert = db.prepare(
        "INSERT INTO users (username, password_hash, created_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT DO NOTHING RETURNING id");
    insert.bind(1, username).bind(2, password_hash).bind(3, now_ms);
    if (!insert.step()) return std::nullopt;
    return insert.integer(0);
}

std::optional<User> session_user(db::Connection& db, const TokenDigest& digest,
                                 std::int64_t now_ms) {
    auto query = db.prepare(
        "SELECT users.id, users.username FROM sessions JOIN users ON users.id = sessions.user_id "
        "WHERE sessions.token_hash = ?1 AND sessions.expires_at > ?2");
    query.bind_blob(1, digest.data(), static_cast<int>(digest.size())).bind(2, now_ms);
    if (!query.step()) return std::nullopt;
    return User{query.integer(0), query.text(1)};
}

void create_session(db::Connection& db, const TokenDigest& digest, std::int64_t user_id,
                    std::int64_t expires_ms) {
    db.prepare("INSERT INTO sessions (token_hash, user_id, expires_at) VALUES (?1, ?2, ?3)")
        .bind_blob(1, digest.data(), static_cast<int>(digest.size()))
        .bind(2, user_id)
        .bind(3, expires_ms)
        .run();
}

void delete_session(db::Connection& db, const TokenDigest& digest) {
    db.prepare("DELETE FROM sessions WHERE token_hash = ?1")
        .bind_blob(1, digest.data(), static_cast<int>(digest.size()))
        .run();
}

void delete_expired_sessions(db::Connection& db, std::int64_t now_ms) {
    db.prepare("DELETE FROM sessions WHERE expires_at <= ?1").bind(1, now_ms).run();
}

UserSettings load_settings(db::Connection& db, std::int64_t user_id) {
    auto query = db.prepare(
        "SELECT default_level, iterations_per_level, response_time_seconds, note_nomenclature, "
        "daily_goal FROM users WHERE id = ?1");
    query.bind(1, user_id);
    if (!query.step()) throw db::Error("settings of an unknown user");
    return UserSettings{query.integer(0), query.integer(1), query.integer(2), query.text(3),
                        query.integer(4)};
}

void save_settings(db::Connection& db, std::int64_t user_id, const UserSettings& settings) {
    db.prepare(
          "UPDATE users SET default_level = ?2, iterations_per_level = ?3, "
          "response_time_seconds = ?4, note_nomenclature = ?5, "
          "daily_goal = coalesce(?6, daily_goal) WHERE id = ?1")
        .bind(1, user_id)
        .bind(2, settings.default_level)
        .bind(3, settings.iterations_per_level)
        .bind(4, settings.response_time_seconds)
        .bind(5, settings.note_nomenclature)
        .bind(6, settings.daily_goal)
        .run();
}

namespace {

std::int64_t insert_result_row(db::Connection& db, std::int64_t user_id,
                               const ExerciseResult& result, std::int64_t created_at_ms) {
    auto insert = db.prepare(
        "INSERT INTO results (user_id, created_at, level, lesson, note, correct, timed_out, "
        "attempts, response_time_ms, octaves, key, mode, wrong_answers) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) RETURNING id");
    insert.bind(1, user_id)
        .bind(2, created_at_ms)
        .bind(3, result.level)
        .bind(4, result.lesson)
        .bind(5, result.note)
        .bind(6, std::int64_t{result.correct})
        .bind(7, std::int64_t{result.timed_out})
        .bind(8, result.attempts)
        .bind(9, result.response_time_ms)
        .bind(10, result.octaves)
        .bind(11, result.key)
        .bind(12, result.mode)
        .bind(13, wrong_answers_text(result.wrong_answers));
    insert.step();
    return insert.integer(0);
}

Tally tally_of(const ExerciseResult& result) {
    return Tally{1, result.correct ? 0 : 1, result.response_time_ms.value_or(0),
                 result.response_time_ms ? 1 : 0};
}

void add_to_level(db::Connection& db, std::int64_t user_id, std::int64_t level,
                  const Tally& tally) {
    db.prepare(
          "INSERT INTO level_stats (user_id, level, exercises, errors, response_time_sum, "
          "response_time_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
          "ON CONFLICT (user_id, level) DO UPDATE SET exercises = exercises + excluded.exercises, "
          "errors = errors + excluded.errors, "
          "response_time_sum = response_time_sum + excluded.response_time_sum, "
          "response_time_count = response_time_count + excluded.response_time_count")
        .bind(1, user_id)
        .bind(2, level)
        .bind(3, tally.exercises)
        .bind(4, tally.errors)
        .bind(5, tally.response_time_sum)
        .bind(6, tally.response_time_count)
        .run();
}

// Where an answer comes among its lesson's answers: by time, then id.
struct Position {
    std::int64_t created_at = 0;
    std::int64_t id = 0;
    auto operator<=>(const Position&) const = default;
};

// What new answers bring to one lesson.
struct LessonChange {
    Tally tally;
    Position first;  // of the new answers, the earliest
};

// The errors of the lesson's answers from a position on, in time order; of its latest ones before
// it, newest first. ?4 and ?5 are the position, ?6 how many (-1: all).
constexpr const char* kErrorsFrom =
    "SELECT correct FROM results WHERE user_id = ?1 AND mode IS ?2 AND lesson = ?3 "
    "AND (created_at, id) >= (?4, ?5) ORDER BY created_at, id LIMIT ?6";
constexpr const char* kErrorsBefore =
    "SELECT correct FROM results WHERE user_id = ?1 AND mode IS ?2 AND lesson = ?3 "
    "AND (created_at, id) < (?4, ?5) ORDER BY created_at DESC, id DESC LIMIT ?6";

std::vector<bool> lesson_errors(db::Connection& db, const char* sql, std::int64_t user_id,
                                std::string_view mode, std::int64_t lesson, Position at,
                                std::int64_t count) {
    auto query = db.prepare(sql);
    query.bind(1, user_id)
        .bind(2, stored_mode(mode))
        .bind(3, lesson)
        .bind(4, at.created_at)
        .bind(5, at.id)
        .bind(6, count);
    std::vector<bool> errors;
    while (query.step()) errors.push_back(query.integer(0) == 0);
    return errors;
}

// Adds to the lesson's figures and takes its key from its latest answer; unless it is mastered
// already, folds its answers from the first new one on. The answers before that one earned
// nothing (else it would be mastered), so the fold goes on from their figures.
void update_lesson(db::Connection& db, std::int64_t user_id, const std::string& mode,
                   std::int64_t lesson, const LessonChange& change) {
    auto key = db.prepare(
        "SELECT key FROM results WHERE user_id = ?1 AND mode IS ?2 AND lesson = ?3 "
        "ORDER BY created_at DESC, id DESC LIMIT 1");
    key.bind(1, user_id).bind(2, stored_mode(mode)).bind(3, lesson);
    key.step();
    const std::optional<std::string> last_key = key.optional_text(0);

    auto upsert = db.prepare(
        "INSERT INTO lesson_stats (user_id, mode, lesson, exercises, errors, response_time_sum, "
        "response_time_count, last_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT (user_id, mode, lesson) DO UPDATE SET "
        "exercises = exercises + excluded.exercises, errors = errors + excluded.errors, "
        "response_time_sum = response_time_sum + excluded.response_time_sum, "
        "response_time_count = response_time_count + excluded.response_time_count, "
        "last_key = excluded.last_key RETURNING exercises, errors, mastered_by");
    upsert.bind(1, user_id)
        .bind(2, mode)
        .bind(3, lesson)
        .bind(4, change.tally.exercises)
        .bind(5, change.tally.errors)
        .bind(6, change.tally.response_time_sum)
        .bind(7, change.tally.response_time_count)
        .bind(8, last_key);
    upsert.step();
    const Tally lifetime{upsert.integer(0), upsert.integer(1), 0, 0};
    const bool mastered = upsert.optional_integer(2).has_value();
    upsert.run();  // finish the statement before the next one touches the same row
    if (mastered || lifetime.exercises < kMinLifetimeExercises) return;

    const std::vector<bool> from_first =
        lesson_errors(db, kErrorsFrom, user_id, mode, lesson, change.first, -1);
    const auto errors_from_first = static_cast<std::int64_t>(std::ranges::count(from_first, true));
    MasteryFold fold(Tally{lifetime.exercises - static_cast<std::int64_t>(from_first.size()),
                           lifetime.errors - errors_from_first, 0, 0},
                     lesson_errors(db, kErrorsBefore, user_id, mode, lesson, change.first,
                                   static_cast<std::int64_t>(kLongestRun)));
    for (std::size_t i = 0; i < from_first.size() && !fold.mastered(); ++i) fold.add(from_first[i]);
    if (!fold.mastered()) return;
    db.prepare(
          "UPDATE lesson_stats SET mastered_by = ?4 "
          "WHERE user_id = ?1 AND mode = ?2 AND lesson = ?3")
        .bind(1, user_id)
        .bind(2, mode)
        .bind(3, lesson)
        .bind(4, static_cast<std::int64_t>(*fold.mastered()))
        .run();
}

}  // namespace

std::vector<std::int64_t> add_answers(db::Connection& db, std::int64_t user_id,
                                      const AnswerFeed& next) {
    std::vector<std::int64_t> ids;
    std::map<std::int64_t, Tally> levels;
    std::map<std::pair<std::string, std::int64_t>, LessonChange> lessons;
    std::map<std::int64_t, DayFigures> days;
    while (const auto answer = next()) {
        const ExerciseResult& result = answer->result;
        const Position at{answer->created_at_ms,
                          insert_result_row(db, user_id, result, answer->created_at_ms)};
        ids.push_back(at.id);
        const std::string mode = result.mode.value_or(std::string(kUnspecifiedMode));
        const Tally tally = tally_of(result);
        levels[result.level] += tally;
        auto& lesson =
            lessons.try_emplace({mode, result.lesson}, LessonChange{{}, at}).first->second;
        lesson.tally += tally;
        lesson.first = std::min(lesson.first, at);
        const std::int64_t quarter = quarter_of(at.created_at);
        const std::int64_t day = day_of_quarter(quarter);
        days[day].add({quarter - day * kQuartersPerDay, mode_order(mode), result.lesson, tally});
    }
    for (const auto& [level, tally] : levels) add_to_level(db, user_id, level, tally);
    for (const auto& [lesson, change] : lessons) {
        update_lesson(db, user_id, lesson.first, lesson.second, change);
    }
    for (const auto& [day, figures] : days) add_to_day(db, user_id, day, figures);
    return ids;
}

std::vector<std::int64_t> add_answers(db::Connection& db, std::int64_t user_id,
                                      std::span<const TimedAnswer> answers) {
    std::size_t taken = 0;
    return add_answers(db, user_id, [&]() -> std::optional<TimedAnswer> {
        if (taken == answers.size()) return std::nullopt;
        return answers[taken++];
    });
}

Progress load_progress(db::Connection& db, std::int64_t user_id) {
    Progress progress;

    auto levels = db.prepare(
        "SELECT level, exercises, errors, response_time_sum, response_time_count "
        "FROM level_stats WHERE user_id = ?1");
    levels.bind(1, user_id);
    while (levels.step()) progress.levels.push_back({levels.integer(0), tally_from(levels, 1)});

    auto lessons = db.prepare(
        "SELECT mode, lesson, exercises, errors, response_time_sum, response_time_count, "
        "last_key, mastered_by FROM lesson_stats WHERE user_id = ?1");
    lessons.bind(1, user_id);
    while (lessons.step()) {
        LessonFigures lesson{lessons.text(0),
                             lessons.integer(1),
                             tally_from(lessons, 2),
                             lessons.optional_text(6),
                             mastered_from(lessons.optional_integer(7)),
                             {}};
        progress.lessons.push_back(std::move(lesson));
    }
    // One read of each lesson's latest answers serves both the mastery window and the notes.
    static_assert(kWeakNoteWindow >= kLongestRun);
    for (auto& lesson : progress.lessons) {
        auto latest = db.prepare(
            "SELECT note, correct FROM results WHERE user_id = ?1 AND mode IS ?2 AND lesson = ?3 "
            "ORDER BY created_at DESC, id DESC LIMIT ?4");
        latest.bind(1, user_id)
            .bind(2, stored_mode(lesson.mode))
            .bind(3, lesson.lesson)
            .bind(4, static_cast<std::int64_t>(kWeakNoteWindow));
        while (latest.step()) {
            lesson.latest_answers.push_back({latest.text(0), latest.integer(1) == 0});
        }
        const std::size_t needed = std::min(latest_answers_needed(lesson.tally, lesson.mastered),
                                            lesson.latest_answers.size());
        for (std::size_t i = 0; i < needed; ++i) {
            lesson.latest_errors.push_back(lesson.latest_answers[i].error);
        }
    }

    auto recent = db.prepare(
        "SELECT id, created_at, level, lesson, note, correct, timed_out, attempts, "
        "response_time_ms, octaves, key, mode FROM results WHERE user_id = ?1 "
        "ORDER BY created_at DESC, id DESC LIMIT ?2");
    recent.bind(1, user_id).bind(2, static_cast<std::int64_t>(kRecentAnswers));
    while (recent.step()) {
        ExerciseResult result{recent.integer(2),
                              recent.integer(3),
                              recent.text(4),
                              recent.integer(5) != 0,
                              recent.integer(6) != 0,
                              recent.integer(7),
                              recent.optional_integer(8),
                              recent.optional_text(9),
                              recent.optional_text(10),
                              recent.optional_text(11),
                              std::nullopt};
        progress.recent.push_back({recent.integer(0), recent.integer(1), std::move(result)});
    }
    return progress;
}

}  // namespace pitchwell::store
