/*
 * Wraps SQLite so that a failed call becomes an Error and cleanup follows from scope. A request
 * takes a Lease from the Pool, opens a Transaction on it, then prepares, binds and steps
 * statements, and calls commit() if it wrote. Declared in that order, they unwind in reverse: the
 * statement is reset, an open transaction rolled back, and the connection given back.
 */
#include "database.h"

#include <algorithm>

namespace pitchwell::db {

namespace {

// Long enough for another process's transaction to finish; short enough that a stuck database
// turns into an error answer rather than a hung request.
constexpr int kBusyTimeoutMs = 5000;

// SQLite keeps the message on the connection, so this has to run before another call there
// replaces it.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    throw Error(std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

// The handle belongs to the connection's cache, so it is reset rather than finalized. Clearing the
// bindings frees the copied values and keeps them from the next user of the same SQL.
Statement::~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) fail(sqlite3_db_handle(stmt_), "database error");
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go before step().
    check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    if (value) return bind(index, std::string_view(*value));
    check(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    if (value) return bind(index, *value);
    check(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind_blob(int index, const void* data, int size) {
    check(sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code throws, among them SQLITE_BUSY once the busy timeout has run out.
    fail(sqlite3_db_handle(stmt_), "database error");
}

void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::optional_integer(int column) const {
    // sqlite3_column_int64 gives 0 for NULL, so only the type tells a missing value from a stored
    // zero.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
}

std::string Statement::text(int column) const {
    // The text call comes before the byte count because it may convert the value, and the count
    // has to be that of the converted text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data != nullptr ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

std::string_view Statement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    // SQLite returns a null pointer for an empty blob as well as for NULL; both come out as an
    // empty view.
    return data != nullptr
               ? std::string_view(data,
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string_view();
}

Connection::Connection(const std::filesystem::path& file) : file_(file) {
    // Each connection is used by one thread at a time, so SQLite's own mutexes are not needed.
    const int rc = sqlite3_open_v2(
        file.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is closed here,
        // after its message has been copied.
        const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw Error("cannot open database " + file.string() + ": " + reason);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

void Connection::apply_settings() {
    if (settings_applied_) return;
    try {
        // FULL syncs the write-ahead log on every commit, so that an acknowledged write survives
        // a kill or a power cut. (WAL itself is a lasting property of the file; the store sets
        // it once it knows the file is its own.)
        exec(("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA journal_size_limit=" +
              std::to_string(kWalLimitBytes) + ";")
                 .c_str());
    } catch (const Error& error) {
        throw Error("cannot use database " + file_.string() + ": " + error.what());
    }
    // Set only after success, so a failed attempt is repeated by the next transaction.
    settings_applied_ = true;
}

void Connection::empty_wal() {
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

Connection::~Connection() {
    // sqlite3_close refuses to close while prepared statements remain, so they are finalized
    // first.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

Statement Connection::prepare(std::string_view sql) {
    // Equal text yields the same handle, so two Statements with the same SQL must not be in use at
    // once on a connection: they would share position and bindings.
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            fail(db_, "database error");
        }
        found = statements_.emplace(std::string(sql), stmt).first;
    }
    return Statement(found->second);
}

void Connection::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before sqlite3_free releases the buffer.
        const std::string reason = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw Error(reason);
    }
}

Pool::Pool(std::unique_ptr<Connection> first, std::size_t max_idle)
    : file_(first->file()), max_idle_(std::max<std::size_t>(max_idle, 1)) {
    idle_.push_back(std::move(first));
}

Pool::Lease Pool::acquire() {
    {
        std::lock_guard lock(mutex_);
        // Counted before the connection exists, because opening happens outside the lock; a failed
        // open takes the count back below.
        ++lent_;
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    try {
        return Lease(*this, std::make_unique<Connection>(file_));
    } catch (...) {
        std::lock_guard lock(mutex_);
        --lent_;
        throw;
    }
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(mutex_);
    return lent_ + idle_.size();
}

void Pool::give_back(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(mutex_);
        --lent_;
        // With a limit of 10, a connection returning to 9 idle ones is kept, and one returning to
        // 10 is closed.
        if (idle_.size() < max_idle_) {
            idle_.push_back(std::move(connection));
            return;
        }
    }
    connection.reset();  // closed outside the lock
}

Transaction::Transaction(const Pool::Lease& lease, Kind kind) : connection_(*lease) {
    connection_.apply_settings();
    if (kind == Kind::Write) {
        // Held until this object goes, even after commit(), so a thread that opens a second write
        // transaction on the same pool meanwhile would wait for itself. If BEGIN throws, the
        // member's own destructor releases the lock.
        writer_ = std::unique_lock(lease.pool().writers_);
        connection_.exec("BEGIN IMMEDIATE");
    } else {
        // A plain BEGIN is deferred: the snapshot is taken at the first read, not here.
        connection_.exec("BEGIN");
    }
}

Transaction::~Transaction() {
    // Calls SQLite directly since Connection::exec throws, which a destructor must not. The writer
    // lock is a member and is released after this body, so the rollback is finished before the
    // next writer starts.
    if (open_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    // Reached only if COMMIT succeeded; after a failure the destructor still rolls back.
    open_ = false;
}

}  // namespace pitchwell::db
