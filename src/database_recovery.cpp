/*
 * Finds a daily backup that can be restored, restores it, or moves a damaged database out of the
 * way. Backups are recognised by file name alone and sorted by the date in it; whether one is
 * sound is decided by running the server's own restore into a scratch directory and looking at how
 * it ends. The trial and the real restore share run_restore and differ only in the data directory
 * they are given. keep_aside runs no server: it renames the database files itself.
 */
#include "database_recovery.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <system_error>

#include "log_target.h"
#include "readiness.h"
#include "relay.h"
#include "server_failure.h"
#include "shell/log.h"

namespace pitchwell::launcher {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDatabase = "pitchwell.db";
constexpr std::string_view kBackupPrefix = "pitchwell-";
constexpr std::string_view kBackupSuffix = ".db";
// Where SQLite keeps what belongs to a database beside it.
constexpr std::array<std::string_view, 3> kDatabaseFiles = {"", "-wal", "-shm"};

// Accepts plain digits only. from_chars alone would take "-3" and would stop quietly at the "x" of
// "1x", so the sign, the end position and the empty case are checked as well.
std::optional<int> number(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return value;
}

// Takes the date out of a name of exactly the backup form: "pitchwell-2026-03-05.db" is cut to
// "2026-03-05", ten characters with dashes at 4 and 7. Names with a longer or shorter middle part
// are refused before any substr.
std::optional<std::chrono::year_month_day> backup_date(std::string_view name) {
    if (!name.starts_with(kBackupPrefix) || !name.ends_with(kBackupSuffix)) return std::nullopt;
    name.remove_prefix(kBackupPrefix.size());
    name.remove_suffix(kBackupSuffix.size());
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return std::nullopt;
    const auto year = number(name.substr(0, 4)), month = number(name.substr(5, 2)),
               day = number(name.substr(8, 2));
    if (!year || !month || !day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses dates that are not in the calendar, such as 2026-02-30 or month 13. date_text relies
    // on this when it uses the month as an index.
    if (!date.ok()) return std::nullopt;
    return date;
}

// Gives a form such as 20260305T140709Z: 16 characters, well within the buffer, with no colon or
// space to trouble a file name.
std::string utc_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    return {text, std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc)};
}

// A scratch directory, removed with everything in it when it goes out of scope.
class Scratch {
  public:
    explicit Scratch(const fs::path& beside) {
        std::string pattern = (beside / ".backup-check-XXXXXX").string();
        // mkdtemp writes the chosen name over the Xs, so it needs a writable string of our own. If
        // it fails, the constructor throws and the destructor does not run, so there is nothing to
        // remove.
        if (!::mkdtemp(pattern.data())) {
            throw std::system_error(errno, std::generic_category(), "scratch directory");
        }
        path_ = pattern;
    }
    ~Scratch() {
        // The error_code form keeps remove_all from throwing out of a destructor; a directory that
        // cannot be removed is left behind.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Not copyable: two copies would both remove the same directory.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

std::vector<Backup> backups_newest_first(const std::vector<std::string>& names) {
    std::vector<Backup> backups;
    for (const std::string& name : names) {
        if (const auto date = backup_date(name)) backups.push_back({name, *date});
    }
    // The name form is fixed, so two different names cannot carry the same date and the order is
    // fully determined.
    std::sort(backups.begin(), backups.end(),
              [](const Backup& a, const Backup& b) { return a.date > b.date; });
    return backups;
}

// The date must be valid: month 1 to 12 becomes index 0 to 11, and any other value would read
// outside the table.
std::string date_text(std::chrono::year_month_day date) {
    static constexpr std::array<const char*, 12> months = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    return std::to_string(static_cast<unsigned>(date.day())) + " " +
           months[static_cast<unsigned>(date.month()) - 1] + " " +
           std::to_string(static_cast<int>(date.year()));
}

DatabaseRecovery::DatabaseRecovery(shell::Command server, fs::path data_dir)
    : server_(std::move(server)), data_dir_(std::move(data_dir)) {}

std::optional<std::string> DatabaseRecovery::run_restore(const fs::path& data_dir,
                                                         const fs::path& file) const {
    // Works on a copy, so the arguments and DATA_DIR of one run do not pile up in server_ for the
    // next.
    shell::Command command = server_;
    command.env("DATA_DIR", data_dir.string()).arg("--restore").arg(file.string());
    auto [events, child] = command.spawn();
    // The restore copies the file and checks it: no readiness line comes, it ends.
    const ServerStart run = await_listening(*events, shell::logger(), kReadinessTimeout);
    // The wait is over but the process has not ended. It is stopped before returning because the
    // caller may go on to remove the directory it was writing to.
    if (!run.ended) {
        child.kill();
        return "the restore did not finish in time";
    }
    // Only exit code 0 counts as a restored database; for other endings the reason is drawn from
    // the error output and the way the process ended.
    if (run.ended->code == 0) return std::nullopt;
    return server_failure(run.errors, run.ended).reason;
}

std::optional<Backup> DatabaseRecovery::newest_sound_backup() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing backups directory sets ec and yields no entries, so the answer is then simply no
    // backup.
    for (const auto& entry : fs::directory_iterator(data_dir_ / "backups", ec)) {
        names.push_back(entry.path().filename().string());
    }
    for (const Backup& backup : backups_newest_first(names)) {
        // Made afresh on each pass and removed at its end, so what a failed trial leaves cannot
        // affect the next, older backup.
        const Scratch scratch(data_dir_);
        const auto refused = run_restore(scratch.path(), data_dir_ / "backups" / backup.name);
        if (!refused) return backup;
        shell::log(kLogTarget, shell::Level::Warn,
                   "the backup " + backup.name + " cannot be restored: " + *refused);
    }
    return std::nullopt;
}

void DatabaseRecovery::restore(const Backup& backup) const {
    // The same run as the trial, now on the real data directory. It can still fail after a good
    // trial, so its result is checked again.
    if (const auto refused = run_restore(data_dir_, data_dir_ / "backups" / backup.name)) {
        throw std::runtime_error("the backup " + backup.name + " was not restored: " + *refused);
    }
}

// Call this while no server has the database open: an open file follows its rename, and the server
// would go on writing to the one set aside.
fs::path DatabaseRecovery::keep_aside(std::chrono::system_clock::time_point now) const {
    const std::string stamped = std::string(kDatabase) + ".damaged-" + utc_stamp(now);
    const fs::path database = data_dir_ / kDatabase;
    for (int n = 0;; ++n) {
        std::string name = stamped;
        // The first try has the bare time stamp, the next ones end in -1, -2 and so on.
        if (n > 0) name.append(1, '-').append(std::to_string(n));
        fs::path aside = data_dir_ / name;
        // All three names must be free, because SQLite finds the -wal and -shm files by the
        // database's name plus the suffix: the set has to move under one common stem.
        const bool taken =
            std::any_of(kDatabaseFiles.begin(), kDatabaseFiles.end(), [&](std::string_view suffix) {
                std::error_code ec;
                return fs::exists(aside.string() + std::string(suffix), ec) || ec;
            });
        if (taken) continue;
        for (const std::string_view suffix : kDatabaseFiles) {
            const std::string from = database.string() + std::string(suffix);
            const std::string to = aside.string() + std::string(suffix);
            // RENAME_NOREPLACE covers a file that appears between the check above and this call:
            // the rename fails instead of overwriting it. ENOENT is accepted because the -wal and
            // -shm files are not always there.
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 &&
                errno != ENOENT) {
                throw std::system_error(errno, std::generic_category(), "moving " + from);
            }
        }
        return aside;
    }
}

}  // namespace pitchwell::launcher
