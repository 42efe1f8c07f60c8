/*
 * Covers what the launcher does when its server fails to start: putting the failure into words,
 * finding dated backups, moving a damaged database aside and restoring a sound one, and judging
 * whether a directory is private. Most tests feed in fixed values or small files in a temporary
 * directory. The restore test, built only when PITCHWELL_SERVER is defined, runs that server to
 * make a database, turns it into a backup, then plants broken files for the recovery to get past.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib.h"
#include "shell/paths.h"
#include "support/temp_dir.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

using pitchwell::test::TempDir;

namespace {

namespace fs = std::filesystem;
using launcher::ServerFailure;
using Kind = ServerFailure::Kind;
using namespace std::chrono;

// A missing file and an empty one both give "", so tests that care about the difference also ask
// fs::exists.
std::string read_file(const fs::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// The reason is the last line that is not blank, without the program's prefix, the line end or the
// bracketed hint about restoring. With no such line it is made from the exit status or signal.
// Status 1 occurs with both kinds, so the status alone does not decide whether the database is
// damaged.
TEST(ServerFailure, TheServersLastWordAndWhetherTheDatabaseIsDamaged) {
    // The first member is the exit code and the second the signal; each value here sets just one
    // of them.
    const shell::Terminated exit1{1, std::nullopt}, exit3{3, std::nullopt}, killed{std::nullopt, 9};
    const struct {
        std::vector<std::string> errors;
        shell::Terminated ended;
        Kind kind;
        const char* reason;
    } cases[] = {
        {{"pitchwell-server: cannot open database /d/pitchwell.db: database error: file is not a "
          "database\n"},
         exit1,
         Kind::DamagedDatabase,
         "cannot open database /d/pitchwell.db: database error: file is not a database"},
        {{"pitchwell-server: database damaged: /d/pitchwell.db: unreadable header "
          "(pitchwell-server "
          "--restore-newest puts the newest good backup in its place)\n"},
         exit3,
         Kind::DamagedDatabase,
         "database damaged: /d/pitchwell.db: unreadable header"},
        {{"warming up\n", "pitchwell-server: database disk image is malformed\n", "  \n"},
         exit1,
         Kind::DamagedDatabase,
         "database disk image is malformed"},
        {{"pitchwell-server: port in use: 127.0.0.1:8787\n"},
         exit1,
         Kind::Other,
         "port in use: 127.0.0.1:8787"},
        {{}, exit1, Kind::Other, "it exited with status 1"},
        {{"\n"}, killed, Kind::Other, "it was ended by signal 9"},
    };
    for (const auto& c : cases) {
        const ServerFailure failure = launcher::server_failure(c.errors, c.ended);
        EXPECT_EQ(failure.kind, c.kind) << c.reason;
        EXPECT_EQ(failure.reason, c.reason);
    }
}

TEST(Backups, OnlyTheDailyCopiesNewestFirst) {
    // The names are out of order on purpose. Month 13 and 30 February have the right shape but are
    // no calendar dates, so they are dropped along with the .tmp file and the two-digit year.
    const auto backups = launcher::backups_newest_first({
        "pitchwell-2026-03-05.db",
        "pitchwell-2025-12-31.db",
        "pitchwell-2026-03-06.db.tmp",
        "pitchwell-2026-13-01.db",
        "pitchwell-2026-02-30.db",
        "pitchwell-26-03-07.db",
        "notes.txt",
        "pitchwell-2026-03-04.db",
    });
    std::vector<std::string> names;
    for (const auto& b : backups) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"pitchwell-2026-03-05.db", "pitchwell-2026-03-04.db",
                                               "pitchwell-2025-12-31.db"}));
    EXPECT_EQ(backups.front().date, year_month_day(year(2026) / 3 / 5));
    EXPECT_EQ(launcher::date_text(year(2026) / 3 / 5), "5 March 2026");
    EXPECT_EQ(launcher::date_text(year(2025) / 12 / 31), "31 December 2025");
}

TEST(KeepAside, TheDatabaseAndItsLogMoveTogetherAndNothingIsOverwritten) {
    TempDir data;
    // A fixed time makes the file name predictable: 5 March 2026, 15:07:09 becomes
    // 20260305T150709Z.
    const auto now = sys_days(year(2026) / 3 / 5) + hours(15) + minutes(7) + seconds(9);
    // The command names a program that cannot be started, so moving files aside has to work
    // without running the server.
    const launcher::DatabaseRecovery recovery(shell::Command("/nonexistent"), data.path());
    const auto put = [&](const char* name, const char* text) {
        std::ofstream(data.path() / name) << text;
    };
    put("pitchwell.db", "first");
    put("pitchwell.db-wal", "first log");
    const fs::path first = recovery.keep_aside(now);
    EXPECT_EQ(first, data.path() / "pitchwell.db.damaged-20260305T150709Z");
    // A second one within the same second, without a log of its own.
    put("pitchwell.db", "second");
    // The same time gives the same name, which is taken, so -1 is appended instead of replacing
    // the first copy.
    const fs::path second = recovery.keep_aside(now);
    EXPECT_EQ(second, data.path() / "pitchwell.db.damaged-20260305T150709Z-1");

    EXPECT_EQ(read_file(first), "first");
    // SQLite looks for a log named after its database plus -wal, so the log has to take the new
    // name too or its changes are lost to the copy.
    EXPECT_EQ(read_file(first.string() + "-wal"), "first log");
    EXPECT_EQ(read_file(second), "second");
    EXPECT_FALSE(fs::exists(second.string() + "-wal"));
    EXPECT_FALSE(fs::exists(data.path() / "pitchwell.db"));
    EXPECT_FALSE(fs::exists(data.path() / "pitchwell.db-wal"));
}

#ifdef PITCHWELL_SERVER
// With the real server's --restore: a backup that is no database is passed over for an older one
// that is, and the restore keeps the damaged database beside the restored one.
TEST(DatabaseRecovery, TheNewestSoundBackupIsRestoredByTheServer) {
    TempDir data;
    const fs::path backups = data.path() / "backups";
    fs::create_directories(backups);
    // This command carries only DATA_DIR and is what the recovery gets later; the settings for
    // serving go on a copy.
    shell::Command server(PITCHWELL_SERVER);
    server.env("DATA_DIR", data.path().string());
    {
        // A database of the server's own making, by one run of it.
        shell::Command make = server;
        make.env("HOST", "127.0.0.1").env("PORT", "0").env("DIST_DIR", PITCHWELL_DIST_DIR);
        auto [events, child] = make.spawn();
        const auto start = launcher::await_listening(*events, nullptr, seconds(20));
        ASSERT_TRUE(start.port);
        // Stopped as it stops on its own, its log written back into the file.
        ::kill(child.pid(), SIGTERM);
        // Reading until the events run out waits for the server to end. Renaming the file earlier
        // could catch it still writing.
        while (events->recv()) {
        }
    }
    fs::rename(data.path() / "pitchwell.db", backups / "pitchwell-2026-03-04.db");
    // A log left here would lie beside the fake database written below. fs::remove returns false
    // without throwing if the file is already gone.
    fs::remove(data.path() / "pitchwell.db-wal");
    fs::remove(data.path() / "pitchwell.db-shm");
    // This backup has the later date, so choosing by name alone would pick it; the search must
    // look inside and fall back to 4 March.
    std::ofstream(backups / "pitchwell-2026-03-05.db") << "not a database either";
    std::ofstream(data.path() / "pitchwell.db") << "not a database";

    const launcher::DatabaseRecovery recovery(server, data.path());
    const auto backup = recovery.newest_sound_backup();
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->name, "pitchwell-2026-03-04.db");
    // The checks left nothing behind, and the damaged database where it was.
    EXPECT_EQ(read_file(data.path() / "pitchwell.db"), "not a database");
    for (const auto& entry : fs::directory_iterator(data.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".backup-check"), std::string::npos);
    }

    recovery.restore(*backup);
    // The server's copy of the backup (it need not be the same bytes).
    EXPECT_TRUE(read_file(data.path() / "pitchwell.db").starts_with("SQLite format 3"));
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(data.path())) {
        // The rest of the name is not known here, so the directory is searched by prefix and the
        // content compared.
        if (entry.path().filename().string().starts_with("pitchwell.db.replaced-")) {
            kept = read_file(entry.path()) == "not a database";
        }
    }
    EXPECT_TRUE(kept) << "the damaged database is not kept beside the restored one";

    // Passing the bad backup directly skips the search, so restore itself has to report the
    // failure by throwing.
    EXPECT_THROW(recovery.restore({"pitchwell-2026-03-05.db", year(2026) / 3 / 5}),
                 std::runtime_error);
}
#endif

TEST(PrivateDir, OnlyADirectoryOfThisUserThatNobodyElseReaches) {
    TempDir base;
    const auto make = [&](const char* name, fs::perms perms) {
        const fs::path dir = base.path() / name;
        fs::create_directory(dir);
        // The mode is set in a separate step because the process's umask can remove bits from a
        // directory at creation.
        fs::permissions(dir, perms);
        return dir;
    };
    const fs::path own = make("own", fs::perms::owner_all);
    const fs::path open = make("open", fs::perms::owner_all | fs::perms::others_all);
    const fs::path group = make("group", fs::perms::owner_all | fs::perms::group_read);
    const fs::path theirs = make("theirs", fs::perms::owner_all);
    // Another user's, where this one can make it so (root, as the tests run here).
    const bool chowned = ::chown(theirs.c_str(), 65534, 65534) == 0;
    fs::create_directory_symlink(own, base.path() / "link");
    std::ofstream(base.path() / "file");

    EXPECT_EQ(shell::paths::private_dir_problem(own), "");
    // A directory that does not exist yet is no problem.
    EXPECT_EQ(shell::paths::private_dir_problem(base.path() / "missing"), "");
    // 0707 is 0700 for the owner plus 0007 for others; the next case adds 0040, group read, to
    // make 0740. One extra bit is enough to be refused.
    EXPECT_EQ(shell::paths::private_dir_problem(open), open.string() + " has mode 0707, not 0700");
    EXPECT_EQ(shell::paths::private_dir_problem(group),
              group.string() + " has mode 0740, not 0700");
    // The link leads to the directory that passed above, so the check must look at the link itself
    // and not follow it.
    EXPECT_EQ(shell::paths::private_dir_problem(base.path() / "link"),
              (base.path() / "link").string() + " is a symbolic link");
    EXPECT_EQ(shell::paths::private_dir_problem(base.path() / "file"),
              (base.path() / "file").string() + " is not a directory");
    if (chowned) {
        EXPECT_EQ(shell::paths::private_dir_problem(theirs),
                  theirs.string() + " belongs to user 65534, not to this one");
    }
}

}  // namespace
