#include "restore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "database.h"
#include "store.h"

namespace fs = std::filesystem;

namespace pitchwell {

namespace {

constexpr const char* kDatabase = "pitchwell.db";

// With the C library's message for errno, from its thread-safe lookup (the GNU strerror_r, which
// may return a static message rather than fill the buffer).
std::runtime_error failure(const std::string& what, const fs::path& path) {
    const int error = errno;
    std::array<char, 256> buffer{};
    return std::runtime_error(what + " " + path.string() + ": " +
                              strerror_r(error, buffer.data(), buffer.size()));
}

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Handle = std::unique_ptr<sqlite3, CloseDatabase>;

// The first column of the first row, as text.
std::string single_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    const int rc = sqlite3_step(stmt);
    std::string value;
    if (rc == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    const std::string error = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (!error.empty()) throw std::runtime_error(error);
    return value;
}

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Opens the backup read-only and checks it; the handle then serves to copy it.
Handle checked_backup(const fs::path& backup) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(backup.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Handle db(raw);
    const std::string name = backup.string();
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open " + name + ": " +
                                 (raw ? sqlite3_errmsg(raw) : "out of memory"));
    }
    try {
        const std::string integrity = single_text(db.get(), "PRAGMA integrity_check");
        if (integrity != "ok") throw Refused(name + " fails the integrity check: " + integrity);
        const std::int64_t version = std::stoll(single_text(db.get(), "PRAGMA user_version"));
        if (version > store::schema_version_supported()) {
            throw Refused(name + " has schema version " + std::to_string(version) +
                          ", newer than this server's " +
                          std::to_string(store::schema_version_supported()));
        }
        const std::string tables = single_text(
            db.get(),
            "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('users', "
            "'results', 'level_stats', 'lesson_stats')");
        if (version < 1 || tables != "4") throw Refused(name + " is not a Pitchwell database");
    } catch (const Refused&) {
        throw;
    } catch (const std::exception& error) {
        // SQLite's own verdict on a file that is no database or too damaged to check.
        throw std::runtime_error(name + " cannot be read as a database: " + error.what());
    }
    return db;
}

void sync_path(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw failure("cannot open", path);
    const bool synced = ::fsync(fd) == 0;
    const int sync_errno = errno;
    ::close(fd);
    errno = sync_errno;
    if (!synced) throw failure("cannot sync", path);
}

// The backup's content in `copy`: a private file in WAL mode, synced.
void write_copy(sqlite3* backup, const fs::path& copy) {
    ::unlink(copy.c_str());
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw failure("cannot create", copy);
    ::close(fd);
    try {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(backup, "VACUUM INTO ?1", -1, &stmt, nullptr) != SQLITE_OK) {
            throw db::Error(sqlite3_errmsg(backup));
        }
        sqlite3_bind_text(stmt, 1, copy.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw db::Error(sqlite3_errmsg(backup));
        // The server keeps its database in WAL mode; one at the current version is not
        // converted again.
        db::Connection(copy).exec("PRAGMA journal_mode=WAL");
    } catch (const db::Error& error) {
        ::unlink(copy.c_str());
        throw std::runtime_error("cannot copy the backup to " + copy.string() + ": " +
                                 error.what());
    }
    sync_path(copy, O_RDONLY);
}

std::string utc_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    if (length == 0) throw std::length_error("UTC time longer than its buffer");
    return {text, length};
}

void rename_or_throw(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw failure("cannot rename to", to);
}

}  // namespace

DataDirLock::DataDirLock(const fs::path& data_dir, Kind kind) {
    const fs::path file = data_dir / "server.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw failure("cannot open", file);
    if (::flock(fd_, (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        const int lock_errno = errno;
        ::close(fd_);
        if (lock_errno != EWOULDBLOCK) {
            errno = lock_errno;
            throw failure("cannot lock", file);
        }
        throw std::runtime_error(kind == Kind::Shared
                                     ? "a restore is running on " + data_dir.string()
                                     : "a server is running on " + data_dir.string() +
                                           "; stop it before restoring");
    }
}

DataDirLock::~DataDirLock() { ::close(fd_); }

Restored restore_database(const fs::path& data_dir, const fs::path& backup,
                          std::chrono::system_clock::time_point now) {
    const DataDirLock lock(data_dir, DataDirLock::Kind::Exclusive);
    const Handle source = checked_backup(backup);
    const fs::path database = data_dir / kDatabase;
    const fs::path copy = data_dir / (std::string(kDatabase) + ".restoring");
    write_copy(source.get(), copy);

    Restored restored;
    std::error_code ec;
    const fs::path wal = database.string() + "-wal";
    if (fs::exists(database, ec)) {
        // The log may hold answers a killed server committed: it goes along, under the name
        // SQLite looks for beside the replaced file.
        const fs::path replaced =
            data_dir / (std::string(kDatabase) + ".replaced-" + utc_stamp(now));
        const fs::path replaced_wal = replaced.string() + "-wal";
        const bool has_wal = fs::exists(wal, ec);
        if (has_wal) rename_or_throw(wal, replaced_wal);
        try {
            rename_or_throw(database, replaced);
        } catch (const std::exception& error) {
            ::unlink(copy.c_str());
            // The log goes back beside its database; should that fail too, the message says
            // where it was left, since the database's latest answers are in it.
            if (has_wal && ::rename(replaced_wal.c_str(), wal.c_str()) != 0) {
                throw std::runtime_error(std::string(error.what()) + "; its log is left at " +
                                         replaced_wal.string());
            }
            throw;
        }
        restored.replaced = replaced;
    } else if (fs::exists(wal, ec)) {
        ::unlink(wal.c_str());  // a log without its database belongs to nothing
    }
    // The index of the old log; SQLite rebuilds it for whichever file is opened next.
    ::unlink((database.string() + "-shm").c_str());
    rename_or_throw(copy, database);
    sync_path(data_dir, O_RDONLY | O_DIRECTORY);
    return restored;
}

}  // namespace pitchwell
