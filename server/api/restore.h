#pragma once
// Putting a backup in place of the database (pitchwell-server --restore FILE), and the lock that
// keeps a restore and a running server apart.

#include <chrono>
#include <filesystem>
#include <optional>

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

// Checks `backup` (a Pitchwell database that passes PRAGMA integrity_check, of a schema version
// this server reads), copies it beside the database, and puts the copy in its place, the old one
// renamed pitchwell.db.replaced-<UTC time, e.g. 20260305T150709Z>. Refuses while a server runs on
// data_dir. Throws std::runtime_error with a one-line reason; data_dir's database is then as it
// was.
Restored restore_database(const std::filesystem::path& data_dir,
                          const std::filesystem::path& backup,
                          std::chrono::system_clock::time_point now);

}  // namespace pitchwell
