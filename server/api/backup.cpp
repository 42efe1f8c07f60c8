/*
 * Copies the SQLite database into a dated file and thins out the older copies, either when called
 * or from a background thread. A copy is built under a temporary name, synced and renamed to its
 * dated name, and pruning starts only after that. The file names are the only record of which
 * backups exist: one function writes the date pattern and another parses it back, so the two must
 * change together. The thread shares a stop flag with its owner under a mutex, which it releases
 * while it copies.
 */
#include "backup.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

#include "database.h"
#include "file_sync.h"

namespace fs = std::filesystem;

namespace pitchwell {

namespace {

// These parts both build the names and decide which files may be listed or removed; after a change
// here, copies under the old pattern are no longer listed or pruned.
constexpr const char* kPrefix = "pitchwell-";
constexpr const char* kSuffix = ".db";
constexpr const char* kTemporarySuffix = ".tmp";
// Below the request threads: a backup may take a second of CPU time on a long history.
constexpr int kNiceness = 10;

// "pitchwell-YYYY-MM-DD.db", and with the temporary suffix when `temporary`.
bool is_backup_name(std::string_view name, bool temporary) {
    const std::string_view prefix = kPrefix;
    const std::string suffix = std::string(kSuffix) + (temporary ? kTemporarySuffix : "");
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    // The subtraction cannot wrap: the prefix ends in '-' and neither suffix contains one, so the
    // two cannot overlap.
    const std::string_view date =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    return std::all_of(date.begin(), date.end(),
                       [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// The date a backup's name gives, none for another name or a day that does not exist.
std::optional<std::chrono::year_month_day> backup_date(std::string_view name) {
    if (!is_backup_name(name, false)) return std::nullopt;
    const std::string_view date = name.substr(std::string_view(kPrefix).size(), 10);
    const auto number = [&](std::size_t at, std::size_t length) {
        unsigned value = 0;
        // Decimal digits from the left: "2026" goes 2, 20, 202, 2026.
        for (const char c : date.substr(at, length)) value = value * 10 + unsigned(c - '0');
        return value;
    };
    const std::chrono::year_month_day day{std::chrono::year(static_cast<int>(number(0, 4))),
                                          std::chrono::month(number(5, 2)),
                                          std::chrono::day(number(8, 2))};
    // 2026-02-30 has the right shape but is no day, so such a file is neither listed nor counted
    // when pruning.
    if (!day.ok()) return std::nullopt;
    return day;
}

// The backups in `dir`, newest first.
std::vector<BackupFile> backups_in(const fs::path& dir) {
    std::vector<BackupFile> backups;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (const auto date = backup_date(entry.path().filename().string())) {
            backups.push_back({*date, entry.path()});
        }
    }
    std::ranges::sort(backups,
                      [](const BackupFile& a, const BackupFile& b) { return a.date > b.date; });
    return backups;
}

// Owner-only, like the database: the copy holds the same password hashes.
void make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw file_failure("cannot create", dir);
}

void prune(const fs::path& dir, const std::string& written) {
    // The temporary name of the same date is spared here; write_backup unlinks that one itself
    // before it starts a copy.
    const std::string written_temporary = written + kTemporarySuffix;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // A copy cut short by a kill on an earlier day.
        if (is_backup_name(name, true) && name != written_temporary) {
            // A left-over that cannot be removed does not fail the backup; a later prune meets it
            // again.
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
    // Beside the copy just written, the newest others.
    std::size_t others_kept = 0;
    // The list is newest first, so the first kBackupsKept - 1 = 6 others stay. With ten files and
    // the written one third newest, the 1st, 2nd and 4th to 7th stay beside it and the 8th to 10th
    // go.
    for (const BackupFile& backup : backups_in(dir)) {
        if (backup.file.filename() == written) continue;
        if (others_kept < kBackupsKept - 1) {
            ++others_kept;
            continue;
        }
        std::error_code ec;
        fs::remove(backup.file, ec);
        if (ec) {
            throw std::runtime_error("cannot remove " + backup.file.string() + ": " + ec.message());
        }
    }
}

}  // namespace

std::string backup_name(std::chrono::year_month_day date) {
    char text[40];
    const int length = std::snprintf(
        text, sizeof text, "%s%04d-%02u-%02u%s", kPrefix, static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), kSuffix);
    // A four-digit year needs 10 + 10 + 3 = 23 characters and the terminator. A name that did not
    // fit is refused, since a shortened one would not be recognised as a backup.
    if (length < 0 || length >= static_cast<int>(sizeof text)) {
        throw std::length_error("backup name longer than its buffer");
    }
    return {text, static_cast<std::size_t>(length)};
}

std::vector<BackupFile> list_backups(const fs::path& data_dir) {
    const fs::path dir = data_dir / "backups";
    std::error_code ec;
    // Before the first backup there is no directory, which gives an empty list and not an error.
    if (!fs::is_directory(dir, ec)) return {};
    return backups_in(dir);
}

std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C fields count years from 1900 and months from 0: March 2026 is tm_year 126 and tm_mon
    // 2.
    return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                       std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                       std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

void write_backup(const fs::path& data_dir, std::chrono::year_month_day date) {
    const fs::path dir = data_dir / "backups";
    make_private_dir(dir);
    const std::string name = backup_name(date);
    const fs::path target = dir / name;
    const fs::path temporary = dir / (name + kTemporarySuffix);

    // VACUUM INTO fills an empty file, so the copy is private from its first byte.
    ::unlink(temporary.c_str());
    // O_EXCL makes the open fail if the name has reappeared since the unlink, so the file filled
    // below is the one created here with mode 0600.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw file_failure("cannot create", temporary);
    ::close(fd);
    try {
        db::Connection source(data_dir / "pitchwell.db");
        source.prepare("VACUUM INTO ?1").bind(1, temporary.string()).run();
    } catch (const db::Error& error) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot copy the database to " + temporary.string() + ": " +
                                 error.what());
    }
    // The contents go to disk before the rename; otherwise a power cut could leave the dated name
    // on an incomplete file.
    sync_path(temporary, O_RDONLY);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // The unlink may change errno, so the rename's value is put back before the failure is
        // described.
        const int rename_errno = errno;
        ::unlink(temporary.c_str());
        errno = rename_errno;
        throw file_failure("cannot rename to", target);
    }
    // Syncing the directory makes the rename itself last, before prune removes older copies.
    sync_path(dir, O_RDONLY | O_DIRECTORY);
    prune(dir, name);
}

bool write_backup_if_missing(const fs::path& data_dir, std::chrono::year_month_day date) {
    std::error_code ec;
    // An error while asking counts as "not there", so the write is tried and reports what is
    // wrong.
    if (fs::exists(data_dir / "backups" / backup_name(date), ec)) return false;
    write_backup(data_dir, date);
    return true;
}

// The thread starts in the initialiser list. thread_ is declared last in the class, so the mutex,
// the condition variable and the flag exist before run() uses them; keep it last.
BackupSchedule::BackupSchedule(fs::path data_dir, std::chrono::milliseconds first_delay,
                               std::chrono::milliseconds interval, Today today)
    : data_dir_(std::move(data_dir)),
      first_delay_(first_delay),
      interval_(interval),
      today_(std::move(today)),
      thread_([this] { run(); }) {}

BackupSchedule::~BackupSchedule() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the thread cannot find the flag unset and then miss the
        // notification just before it waits.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void BackupSchedule::run() {
    // The niceness of this thread alone (Linux gives each thread its own).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kNiceness);
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value: true means the stop came during the delay, and no
    // backup is made.
    if (wake_.wait_for(lock, first_delay_, [this] { return stopping_; })) return;
    bool first = true;
    while (!stopping_) {
        // Unlocked while copying, so the destructor can set the flag at once and then wait in
        // join().
        lock.unlock();
        try {
            if (first) {
                write_backup_if_missing(data_dir_, today_());
            } else {
                write_backup(data_dir_, today_());
            }
        } catch (const std::exception& error) {
            // A line standard error cannot take has nowhere else to go.
            (void)std::fprintf(stderr, "backup failed: %s\n", error.what());
        }
        // Cleared after a failure too: the next turn writes without looking for an existing file.
        first = false;
        lock.lock();
        // The interval runs from the end of one backup to the start of the next, and a stop cuts
        // it short.
        wake_.wait_for(lock, interval_, [this] { return stopping_; });
    }
}

}  // namespace pitchwell
