#include "restore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "database.h"
#include "file_sync.h"
#include "store.h"

namespace fs = std::filesystem;

namespace pitchwell {

namespace {

constexpr const char* kDatabase = "pitchwell.db";
// Far more than two restores in one second ever make; a directory full of them is refused.
constexpr int kMostNamesTried = 1000;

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

// The file as an SQLite URI: everything but unreserved characters and slashes percent-encoded.
std::string file_uri(const fs::path& file, std::string_view parameters) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : fs::absolute(file).string()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri.append({'%', kHex[byte >> 4], kHex[byte & 15]});
        }
    }
    return uri.append("?").append(parameters);
}

// Opens the backup read-only and checks what it says of itself; the handle then serves to copy
// it. Without a log beside it, the file alone is the database and is opened as one that cannot
// change: SQLite then leaves no -wal or -shm file beside it, as it would for a file in WAL mode.
Handle checked_source(const fs::path& backup) {
    sqlite3* raw = nullptr;
    std::error_code ec;
    const bool has_log = fs::exists(backup.string() + "-wal", ec);
    const int rc =
        sqlite3_open_v2(file_uri(backup, has_log ? "mode=ro" : "mode=ro&immutable=1").c_str(), &raw,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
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

// The checked backup's content in `copy`, an empty database (a file, or in memory), brought up
// to date; then its schema must be the one this server makes, or the server would fail on it
// later (every log-in an error, or no start at all).
void copy_and_check(sqlite3* source, db::Connection& copy, const std::string& name) {
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source, "main");
    if (backup == nullptr) throw db::Error(sqlite3_errmsg(copy.handle()));
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw db::Error(sqlite3_errstr(rc));
    try {
        store::bring_up_to_date(copy);
    } catch (const db::Error& error) {
        throw Refused(name + " cannot be brought up to date: " + error.what());
    }
    if (const auto difference = store::schema_difference(copy)) {
        throw Refused(name + " is not a Pitchwell database: " + *difference);
    }
}

// The checked backup in `copy`: a private file in WAL mode, synced.
void write_copy(sqlite3* source, const fs::path& copy, const std::string& name) {
    ::unlink(copy.c_str());
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw file_failure("cannot create", copy);
    ::close(fd);
    try {
        db::Connection connection(copy);
        copy_and_check(source, connection, name);
        // The server keeps its database in WAL mode; one at the current version is not
        // converted again.
        connection.exec("PRAGMA journal_mode=WAL");
    } catch (const Refused&) {
        ::unlink(copy.c_str());
        throw;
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
    if (::rename(from.c_str(), to.c_str()) != 0) throw file_failure("cannot rename to", to);
}

// Renames unless `to` exists; false when it does. A file system without an atomic rename that
// refuses to replace gets a new link and the old name removed, which refuses the same way.
bool rename_unless_taken(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw file_failure("cannot rename to", to);
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw file_failure("cannot link to", to);
    }
    if (::unlink(from.c_str()) != 0) throw file_failure("cannot remove", from);
    return true;
}

bool taken(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    return path.string() + std::string(suffix);
}

// Moves the database and its log to `base`, or to `base`.2, .3, … where that is taken; the
// caller holds the exclusive lock. None when there is no database.
std::optional<fs::path> move_aside(const fs::path& data_dir, const std::string& base) {
    const fs::path database = data_dir / kDatabase;
    const fs::path wal = with_suffix(database, "-wal");
    // The log's index, which SQLite rebuilds for whichever file is opened next.
    const auto drop_index = [&] { ::unlink(with_suffix(database, "-shm").c_str()); };
    if (!taken(database)) {
        if (taken(wal)) ::unlink(wal.c_str());  // a log without its database belongs to nothing
        drop_index();
        return std::nullopt;
    }
    const bool has_wal = taken(wal);
    for (int n = 1; n <= kMostNamesTried; ++n) {
        const fs::path kept = data_dir / (n == 1 ? base : base + "." + std::to_string(n));
        const fs::path kept_wal = with_suffix(kept, "-wal");
        // SQLite pairs a database with whatever log bears its name: a left-over one would be
        // read as this database's.
        if (taken(kept) || taken(kept_wal) || taken(with_suffix(kept, "-shm"))) continue;
        // The log first: a kill between the two leaves the database where the server finds it,
        // and the log, which may hold answers a killed server committed, under the new name.
        if (has_wal && !rename_unless_taken(wal, kept_wal)) continue;
        bool moved = false;
        try {
            moved = rename_unless_taken(database, kept);
        } catch (const std::exception& error) {
            // The log goes back beside its database; should that fail too, the message says
            // where it was left, since the database's latest answers are in it.
            if (has_wal && ::rename(kept_wal.c_str(), wal.c_str()) != 0) {
                throw std::runtime_error(std::string(error.what()) + "; its log is left at " +
                                         kept_wal.string());
            }
            throw;
        }
        if (!moved) {
            if (has_wal) rename_or_throw(kept_wal, wal);
            continue;
        }
        drop_index();
        return kept;
    }
    throw std::runtime_error("cannot find a free name for " + database.string() + " beside " +
                             data_dir.string() + "/" + base);
}

std::vector<BackupFile> restore_order(const fs::path& data_dir, std::chrono::year_month_day today) {
    std::vector<BackupFile> backups = list_backups(data_dir);
    // The iterator form: clang's checks cannot read libstdc++ 12's ranges::stable_partition.
    std::stable_partition(backups.begin(), backups.end(),
                          [&](const BackupFile& backup) { return backup.date <= today; });
    return backups;
}

}  // namespace

DataDirLock::DataDirLock(const fs::path& data_dir, Kind kind) {
    const fs::path file = data_dir / "server.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw file_failure("cannot open", file);
    if (::flock(fd_, (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        const int lock_errno = errno;
        ::close(fd_);
        if (lock_errno != EWOULDBLOCK) {
            errno = lock_errno;
            throw file_failure("cannot lock", file);
        }
        throw std::runtime_error(kind == Kind::Shared
                                     ? "a restore is running on " + data_dir.string()
                                     : "a server is running on " + data_dir.string() +
                                           "; stop it first");
    }
}

DataDirLock::~DataDirLock() { ::close(fd_); }

std::optional<std::string> backup_problem(const fs::path& backup) {
    try {
        const Handle source = checked_source(backup);
        db::Connection scratch(":memory:");
        copy_and_check(source.get(), scratch, backup.string());
        return std::nullopt;
    } catch (const std::exception& error) {
        return error.what();
    }
}

Restored restore_database(const fs::path& data_dir, const fs::path& backup,
                          std::chrono::system_clock::time_point now) {
    const DataDirLock lock(data_dir, DataDirLock::Kind::Exclusive);
    const Handle source = checked_source(backup);
    const fs::path database = data_dir / kDatabase;
    const fs::path copy = data_dir / (std::string(kDatabase) + ".restoring");
    write_copy(source.get(), copy, backup.string());
    Restored restored;
    try {
        restored.replaced =
            move_aside(data_dir, std::string(kDatabase) + ".replaced-" + utc_stamp(now));
    } catch (...) {
        ::unlink(copy.c_str());
        throw;
    }
    rename_or_throw(copy, database);
    sync_path(data_dir, O_RDONLY | O_DIRECTORY);
    return restored;
}

std::vector<CheckedBackup> check_backups(const fs::path& data_dir,
                                         std::chrono::year_month_day today) {
    std::vector<CheckedBackup> checked;
    for (auto& backup : restore_order(data_dir, today)) {
        auto problem = backup_problem(backup.file);
        checked.push_back({std::move(backup), std::move(problem)});
    }
    return checked;
}

NewestRestored restore_newest(const fs::path& data_dir, std::chrono::year_month_day today,
                              std::chrono::system_clock::time_point now) {
    for (const BackupFile& backup : restore_order(data_dir, today)) {
        if (backup_problem(backup.file)) continue;
        return {backup, restore_database(data_dir, backup.file, now)};
    }
    throw std::runtime_error("no backup in " + (data_dir / "backups").string() +
                             " passes its check");
}

std::optional<fs::path> set_aside_database(const fs::path& data_dir,
                                           std::chrono::system_clock::time_point now) {
    const DataDirLock lock(data_dir, DataDirLock::Kind::Exclusive);
    auto kept = move_aside(data_dir, std::string(kDatabase) + ".set-aside-" + utc_stamp(now));
    sync_path(data_dir, O_RDONLY | O_DIRECTORY);
    return kept;
}

}  // namespace pitchwell
