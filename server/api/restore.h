#pragma once
// Putting a backup in place of the database (pitchwell-server --restore FILE), setting the
// database aside so that the next start begins anew, and the lock that keeps these and a running
// server apart.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup.h"

namespace pitchwell {

// A lock on DATA_DIR/server.lock: shared by every server running on the directory, exclusive for
// a restore. The kernel drops it with its process, however that ends (a SIGKILL included).
class DataDirLock {
  public:
    enum class Kind { Shared, Exclusive };
    // Throws std::runtime_error when the directory is locked the other way, or the lock file
    // cannot be opened.
    DataDirLock(const std::filesystem::path& data_dir, Kind kind);
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

  private:
    int fd_ = -1;
};

struct Restored {
    // Where the database that was replaced now is (with its -wal file beside it, if it had one);
    // none when data_dir had no database.
    std::optional<std::filesystem::path> replaced;
};

// Why `backup` cannot be restored: it fails PRAGMA integrity_check, is of a schema version this
// server does not read, or, once a copy of it is brought up to date, its tables, columns,
// indexes, triggers and views are not the ones this server makes. None when it can be restored.
// Only reads the file.
std::optional<std::string> backup_problem(const std::filesystem::path& backup);

// Checks `backup` as backup_problem does, on a copy beside the database brought up to date, and
// puts the copy in the database's place; the old database is set aside as
// pitchwell.db.replaced-<UTC time, e.g. 20260305T150709Z> (as set_aside_database does). Refuses
// while a server runs on data_dir. Throws std::runtime_error with a one-line reason; data_dir's
// database is then as it was.
Restored restore_database(const std::filesystem::path& data_dir,
                          const std::filesystem::path& backup,
                          std::chrono::system_clock::time_point now);

// A backup with the reason it cannot be restored, none when it can.
struct CheckedBackup {
    BackupFile backup;
    std::optional<std::string> problem;
};

// Every backup of data_dir, checked, in the order restore_newest tries them: newest first, those
// dated after `today` (written while the clock ran ahead) after the others.
std::vector<CheckedBackup> check_backups(const std::filesystem::path& data_dir,
                                         std::chrono::year_month_day today);

// Restores the first backup of check_backups' order that passes the check; gives it and where
// the replaced database went. Throws std::runtime_error when there is none, or as
// restore_database does.
struct NewestRestored {
    BackupFile backup;
    Restored restored;
};
NewestRestored restore_newest(const std::filesystem::path& data_dir,
                              std::chrono::year_month_day today,
                              std::chrono::system_clock::time_point now);

// Moves data_dir's database aside, so that the next start makes an empty one: to
// pitchwell.db.set-aside-<UTC time>, its write-ahead log beside it under that name + "-wal" (the
// log's index is removed; SQLite makes it anew). A name that is taken, or whose -wal or -shm
// exists, is never replaced: ".2", ".3", … is added instead. Refuses while a server runs on
// data_dir. Gives the new name; none when there was no database.
std::optional<std::filesystem::path> set_aside_database(const std::filesystem::path& data_dir,
                                                        std::chrono::system_clock::time_point now);

}  // namespace pitchwell
