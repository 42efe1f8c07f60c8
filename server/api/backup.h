#pragma once
// Daily copies of the database in DATA_DIR/backups, named by the local date
// ("pitchwell-2026-03-05.db"), the newest kBackupsKept kept. Each is a consistent snapshot
// (VACUUM INTO on a connection of its own, which in WAL mode holds up no writer), written under
// a temporary name, synced and renamed, so a kill leaves either the whole copy or none.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pitchwell {

inline constexpr std::size_t kBackupsKept = 7;

// The backup file's name for a date.
std::string backup_name(std::chrono::year_month_day date);

// A backup file and the date in its name.
struct BackupFile {
    std::chrono::year_month_day date;
    std::filesystem::path file;
    bool operator==(const BackupFile&) const = default;
};

// The backups in data_dir/backups, newest first by the date in their names.
std::vector<BackupFile> list_backups(const std::filesystem::path& data_dir);

// Today in the machine's local time.
std::chrono::year_month_day local_today();

// Copies data_dir/pitchwell.db to data_dir/backups/<backup_name(date)>, replacing a copy of that
// name, then removes any left-over temporary file and all but kBackupsKept backups: the one just
// written and the newest others by the dates in their names (files dated later, written while
// the clock ran ahead, never push out the copy just made). Throws std::runtime_error with a
// one-line reason.
void write_backup(const std::filesystem::path& data_dir, std::chrono::year_month_day date);

// Writes the backup of `date` unless there is one already; true when it wrote one.
bool write_backup_if_missing(const std::filesystem::path& data_dir,
                             std::chrono::year_month_day date);

// On a thread of its own, at a low priority: `first_delay` after the start, the day's backup
// unless it exists (the first start of a day), then a new one every `interval` while the server
// runs. Failures are written to standard error and tried again at the next turn.
class BackupSchedule {
  public:
    using Today = std::function<std::chrono::year_month_day()>;
    // The first copy waits until the start is over: the client's first screen is not made to
    // share the disk and the processor with it. Any session is longer than that.
    static constexpr std::chrono::milliseconds kFirstDelay{10000};

    explicit BackupSchedule(std::filesystem::path data_dir,
                            std::chrono::milliseconds first_delay = kFirstDelay,
                            std::chrono::milliseconds interval = std::chrono::hours(24),
                            Today today = local_today);
    // Stops the thread, after the backup it may be writing.
    ~BackupSchedule();
    BackupSchedule(const BackupSchedule&) = delete;
    BackupSchedule& operator=(const BackupSchedule&) = delete;

  private:
    void run();

    const std::filesystem::path data_dir_;
    const std::chrono::milliseconds first_delay_;
    const std::chrono::milliseconds interval_;
    const Today today_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pitchwell
