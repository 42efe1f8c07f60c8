/*
 * Runs the commands that list backups, restore one or set the database aside, then ends with an
 * exit status instead of serving. One function picks the action and reports what was done;
 * failures travel up as exceptions. The entry point turns them into a log line and a status, so a
 * caller sees no std::exception from here.
 */
#include "maintenance.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "api/backup.h"
#include "api/restore.h"
#include "exit_status.h"
#include "http/log.h"

namespace fs = std::filesystem;

namespace pitchwell {

namespace {

std::string iso_date(std::chrono::year_month_day date) {
    // "2024-03-07" takes 10 characters and the terminator, which leaves room to spare.
    char text[16];
    (void)std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// `which` goes straight after the backup's path and brings its own punctuation, as in ", the
// backup of 2024-03-07,".
std::string restored_line(const fs::path& backup, const Config& config, const Restored& restored,
                          const std::string& which = "") {
    std::string line = "restored " + backup.string() + which + " as " +
                       (config.data_dir / "pitchwell.db").string();
    if (restored.replaced) line += "; the database it replaced is " + restored.replaced->string();
    return line;
}

// One line per backup, in the order --restore-newest tries them, tab-separated:
// DATE, "ok" or "bad", the file, and for a bad one the reason.
int list_backups(const Config& config) {
    // Gathered whole before anything is written, so an exception while the backups are checked
    // leaves no partial list on the output.
    std::string out;
    for (const CheckedBackup& checked : check_backups(config.data_dir, local_today())) {
        out += iso_date(checked.backup.date) + "\t" + (checked.problem ? "bad" : "ok") + "\t" +
               checked.backup.file.string();
        if (checked.problem) out += "\t" + *checked.problem;
        out += "\n";
    }
    // A full disk or a closed pipe is told by the status, as with any other output.
    if (std::fputs(out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        // Caught in run_maintenance, which makes it kFailure.
        throw std::runtime_error("cannot write the list of backups");
    }
    return exit_status::kDone;
}

int mend(const Command& command, const Config& config) {
    using Action = Command::Action;
    // Returns before the data directory is prepared; only the commands that follow need that step.
    if (command.action == Action::ListBackups) return list_backups(config);
    if (const auto warning = prepare_data_dir(config.data_dir)) http::log_problem(*warning);
    const auto now = std::chrono::system_clock::now();
    if (command.action == Action::Restore) {
        const auto restored = restore_database(config.data_dir, command.backup, now);
        http::log_info(restored_line(command.backup, config, restored));
    } else if (command.action == Action::RestoreNewest) {
        const auto newest = restore_newest(config.data_dir, local_today(), now);
        http::log_info(restored_line(newest.backup.file, config, newest.restored,
                                     ", the backup of " + iso_date(newest.backup.date) + ","));
    } else if (command.action == Action::SetAside) {
        const fs::path database = config.data_dir / "pitchwell.db";
        // Having no database to set aside is not a failure: it is logged and the status is still
        // kDone.
        if (const auto kept = set_aside_database(config.data_dir, now)) {
            http::log_info("set " + database.string() + " aside as " + kept->string() +
                           "; the next start begins with an empty database");
        } else {
            http::log_info("there is no " + database.string() + " to set aside");
        }
    } else {
        // Reached only if a command without a branch here, such as Serve, is passed in.
        throw std::logic_error("not a command that mends the database");
    }
    return exit_status::kDone;
}

}  // namespace

int run_maintenance(const Command& command, const Config& config) {
    try {
        return mend(command, config);
    } catch (const DataDirError& e) {
        http::log_problem(std::string("pitchwell-server: ") + e.what());
        // A status of its own lets the caller tell a data directory problem from other failures,
        // as when serving.
        return exit_status::kNotWritable;
    } catch (const std::exception& e) {
        http::log_problem(std::string("pitchwell-server: ") + e.what());
        return exit_status::kFailure;
    }
}

}  // namespace pitchwell
