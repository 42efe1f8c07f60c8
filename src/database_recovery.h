#pragma once
// The ways out of a damaged database that the start-up offers: the newest daily backup that
// passes its check put in its place (by the server's own --restore), or an empty database, the
// damaged file kept aside either way.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/child.h"

namespace pitchwell::launcher {

// The server's daily copies, in DATA_DIR/backups, named by date.
struct Backup {
    std::string name;  // "pitchwell-2026-03-05.db"
    std::chrono::year_month_day date;
};

// The backups among a directory's file names, newest first; other names are left out.
std::vector<Backup> backups_newest_first(const std::vector<std::string>& names);

// "5 March 2026".
std::string date_text(std::chrono::year_month_day date);

// Runs the server's commands on a data directory: `server` is its command with the launch
// environment, to which each run adds its own arguments and DATA_DIR.
class DatabaseRecovery {
  public:
    DatabaseRecovery(shell::Command server, std::filesystem::path data_dir);

    // The newest backup that the server would restore: each is tried, newest first, by a restore
    // into a scratch directory beside the data, which is removed again.
    std::optional<Backup> newest_sound_backup() const;

    // Puts `backup` in place of the database; the server keeps the damaged one beside it. Throws
    // std::runtime_error with the server's reason.
    void restore(const Backup& backup) const;

    // Moves the database and its -wal and -shm files to pitchwell.db.damaged-<UTC time> (a
    // counter after it where that name is taken: nothing is overwritten), so that the server
    // starts on an empty one. Returns the new name; throws std::system_error.
    std::filesystem::path keep_aside(std::chrono::system_clock::time_point now) const;

  private:
    // The server's reason when `--restore FILE` on `data_dir` fails, nothing when it succeeds.
    std::optional<std::string> run_restore(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& file) const;

    shell::Command server_;
    std::filesystem::path data_dir_;
};

}  // namespace pitchwell::launcher
