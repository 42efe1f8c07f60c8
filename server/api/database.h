#pragma once
// A thin RAII layer over SQLite: connections, prepared statements (cached per connection),
// transactions, and a pool that hands each request its own connection.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pitchwell::db {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A cached prepared statement in use; it is reset when this goes, so no finished or abandoned
// query keeps a read snapshot open past its transaction.
class Statement {
  public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQL's ?1.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bind_blob(int index, const void* data, int size);

    // Advances to the next row; false when there is none left.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    // The column's bytes, valid until the next step, reset or column call of this statement.
    std::string_view blob(int column) const;

  private:
    friend class Connection;
    void check(int rc) const;
    sqlite3_stmt* stmt_;
};

class Connection {
  public:
    // Opens (creating) the database file; throws Error with a one-line reason.
    explicit Connection(const std::filesystem::path& file);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A prepared statement for this SQL text, reset and with its bindings cleared. Statements are
    // prepared once per connection and kept, keyed by their text.
    Statement prepare(std::string_view sql);
    // Runs one or more statements without parameters or results.
    void exec(const char* sql);
    // Applies, once, the settings every transaction relies on: commits synced to disk, foreign
    // keys enforced, the write-ahead log cut back to kWalLimitBytes whenever it starts over. They
    // make SQLite read the schema, so they wait for the connection's first transaction instead of
    // holding up the server's start.
    void apply_settings();
    // Copies the write-ahead log into the database and empties it, for after a large write (an
    // import). It waits for readers of older snapshots up to the busy timeout; a log that cannot
    // be emptied now is left to the next checkpoint, and nothing is reported.
    void empty_wal();
    sqlite3* handle() const { return db_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    // Looked up by string_view without building a string on every call.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    bool settings_applied_ = false;
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
};

// What the write-ahead log is cut back to when it starts over: about what SQLite's automatic
// checkpoint lets it grow to (1000 pages), so that only a large write (an import) makes it longer,
// and not for long.
inline constexpr std::int64_t kWalLimitBytes = 4 * 1024 * 1024;

// Connections opened on demand and reused; each is used by one thread at a time.
class Pool {
  public:
    // As many as the server's threads use at once (api_threads, password_threads): a connection
    // given back beyond these is closed, so a burst leaves no descriptors and page caches behind.
    static constexpr std::size_t kMaxIdle = 10;

    // Starts with `first` idle, and opens further connections to the same file when needed.
    // Keeping a connection open keeps SQLite's shared state (the write-ahead log and its index)
    // alive: closing the last connection checkpoints and deletes them, and the next open makes
    // them anew; at least one given back always stays.
    explicit Pool(std::unique_ptr<Connection> first, std::size_t max_idle = kMaxIdle);

    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Connection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        ~Lease() { pool_.give_back(std::move(connection_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }
        Pool& pool() const { return pool_; }

      private:
        Pool& pool_;
        std::unique_ptr<Connection> connection_;
    };

    Lease acquire();

    // Connections open now, lent and idle.
    std::size_t open_connections() const;

  private:
    friend class Transaction;
    void give_back(std::unique_ptr<Connection> connection);

    std::filesystem::path file_;
    const std::size_t max_idle_;
    mutable std::mutex mutex_;
    std::size_t lent_ = 0;
    // Write transactions of this process queue here rather than polling SQLite's busy handler;
    // the busy timeout still covers other processes.
    std::mutex writers_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

// Commits on commit(); rolls back when left otherwise (an exception).
class Transaction {
  public:
    enum class Kind { Read, Write };
    // A write transaction takes the write lock at once (BEGIN IMMEDIATE), so it never has to
    // upgrade a read snapshot, which WAL mode could refuse. The connection's settings are applied
    // first.
    Transaction(const Pool::Lease& lease, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Connection& connection_;
    std::unique_lock<std::mutex> writer_;
    bool open_ = true;
};

}  // namespace pitchwell::db
