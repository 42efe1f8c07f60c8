#pragma once
// The SQLite storage of accounts, login sessions, settings and results (schema in store.cpp).
// Every function runs inside the caller's transaction.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database.h"
#include "records.h"
#include "report.h"
#include "session_tokens.h"

namespace pitchwell::store {

// Why a database cannot be used, for the reasons a user can act on; what() begins with the kind
// ("database damaged: ", "database too new: ", "database not writable: ") and names the file.
struct DamagedDatabase : db::Error {  // SQLite reads it as no database, or a malformed one
    using db::Error::Error;
};
struct NewerDatabase : db::Error {  // written by a newer version of the server
    using db::Error::Error;
};
struct UnwritableDatabase : db::Error {  // this process may not write it
    using db::Error::Error;
};

// Creates (mode 0600) or opens data_dir/pitchwell.db and brings its schema up to date; gives the
// connection that did it. Throws db::Error with a one-line reason (one of the kinds above where it
// applies); a file that is not a database, or one written by a newer version, is refused and left
// as it is.
std::unique_ptr<db::Connection> open_database(const std::filesystem::path& data_dir);

// Brings the schema of an open database up to date, as open_database does; throws db::Error
// (NewerDatabase for a newer one) and changes nothing when it cannot.
void bring_up_to_date(db::Connection& db);

// The first difference between the tables, columns, indexes, triggers and views of a database at
// the current version and the ones this server makes; none when there is none.
std::optional<std::string> schema_difference(db::Connection& db);

struct User {
    std::int64_t id = 0;
    std::string username;
};

struct Account {
    User user;
    std::string password_hash;
};

// The account of a name as typed at log-in: the one stored in that very form (ignoring ASCII case),
// else the one whose name has the same NFC form (user_names.h), the oldest if several do.
std::optional<Account> find_account(db::Connection& db, std::string_view username);
// The new user's id, with default settings; none when the name is taken, also by an account whose
// name is stored in another form of the same NFC form.
std::optional<std::int64_t> create_account(db::Connection& db, std::string_view username,
                                           std::string_view password_hash, std::int64_t now_ms);

std::optional<User> session_user(db::Connection& db, const TokenDigest& digest,
                                 std::int64_t now_ms);
void create_session(db::Connection& db, const TokenDigest& digest, std::int64_t user_id,
                    std::int64_t expires_ms);
void delete_session(db::Connection& db, const TokenDigest& digest);
void delete_expired_sessions(db::Connection& db, std::int64_t now_ms);

UserSettings load_settings(db::Connection& db, std::int64_t user_id);
void save_settings(db::Connection& db, std::int64_t user_id, const UserSettings& settings);

// The schema version this server writes; a database of a newer one is refused.
std::int64_t schema_version_supported();

// An answer and the time it was given.
struct TimedAnswer {
    ExerciseResult result;
    std::int64_t created_at_ms = 0;
};

// Gives the next answer to store, none after the last.
using AnswerFeed = std::function<std::optional<TimedAnswer>()>;

// The one way answers are stored. Writes each answer the feed gives, in that order (its row is
// written before the next is asked for, so a feed may skip one stored already), then brings up to
// date the figures they change: per level, lesson and UTC day, and each lesson's latest key (of
// its latest answer in time order) and mastery (a MasteryFold over its answers in time order,
// ties by id, from the first new one on). Gives the ids in the order given.
std::vector<std::int64_t> add_answers(db::Connection& db, std::int64_t user_id,
                                      const AnswerFeed& next);
std::vector<std::int64_t> add_answers(db::Connection& db, std::int64_t user_id,
                                      std::span<const TimedAnswer> answers);

Progress load_progress(db::Connection& db, std::int64_t user_id);

}  // namespace pitchwell::store
