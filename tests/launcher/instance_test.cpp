/*
 * Tests that one launcher at a time becomes the primary instance, using a lock file and a socket
 * in a shared directory when there is no session bus. A later start finds the lock taken, asks the
 * holder over the socket to present itself and reports that it is not primary. The primary handles
 * that request in its GLib main loop, so the tests must run the loop before they look at the
 * counter.
 */
#include "shell/instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace shell = pitchwell::shell;

using pitchwell::test::TempDir;

namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "com.quillmark.pitchwell.test";

// These cover the starts without a session bus; the launcher's own test covers the bus.
class InstanceWithoutBus : public ::testing::Test {
  protected:
    // The address names a socket that does not exist, so connecting to the bus fails and the lock
    // and socket are used.
    void SetUp() override { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); }
    TempDir dir;
};

// Runs the main loop until `done` or five seconds have passed.
bool iterate_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // FALSE makes the call return at once when nothing is pending; a blocking call could sleep
        // past the deadline.
        g_main_context_iteration(nullptr, FALSE);
    }
    return done();
}

TEST_F(InstanceWithoutBus, ASecondClaimAsksTheFirstToPresentAndIsNotPrimary) {
    const fs::path lock_dir = dir.path() / "run" / "app";
    int presented = 0;
    shell::Instance first(kId, lock_dir, [&] { ++presented; });
    EXPECT_TRUE(first.primary());
    EXPECT_EQ(first.route(), (lock_dir / "instance.socket").string());
    EXPECT_EQ(first.socket_problem(), "");
    // The directory and its missing parent are created by the claim, and access is for the owner
    // alone.
    EXPECT_EQ(fs::status(lock_dir).permissions(), fs::perms::owner_all);
    {
        // The second instance is gone again before the main loop runs, so its request has to
        // outlive it and still reach the first.
        shell::Instance second(kId, lock_dir, [] { ADD_FAILURE() << "the second was presented"; });
        EXPECT_FALSE(second.primary());
    }
    EXPECT_TRUE(iterate_until([&] { return presented == 1; })) << presented;
}

TEST_F(InstanceWithoutBus, APrimaryThatCrashedLeavesNothingInTheWay) {
    // A child claims and dies without cleaning up: its socket file stays, its lock goes with it.
    const pid_t child = fork();
    if (child == 0) {
        shell::Instance crashed(kId, dir.path(), [] {});
        // _exit skips destructors, so neither the Instance nor the child's copy of the temporary
        // directory cleans up. The exit code tells the parent whether the claim worked.
        _exit(crashed.primary() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Makes sure the stale socket is really there, or the next claim would prove nothing.
    ASSERT_TRUE(fs::is_socket(dir.path() / "instance.socket"));

    int presented = 0;
    shell::Instance next(kId, dir.path(), [&] { ++presented; });
    EXPECT_TRUE(next.primary());
    // A further claim shows that the new primary answers on a working socket and not merely that
    // it got the lock.
    shell::Instance later(kId, dir.path(), [] {});
    EXPECT_FALSE(later.primary());
    EXPECT_TRUE(iterate_until([&] { return presented == 1; }));
}

TEST_F(InstanceWithoutBus, AHeldLockWithNobodyAnsweringIsAnErrorNotASecondPrimary) {
    // A flock belongs to the open file description, so a lock held through this descriptor blocks
    // another open of the same file even within one process.
    const int held = open((dir.path() / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    try {
        shell::Instance blocked(kId, dir.path(), [] {});
        ADD_FAILURE() << "claimed although the lock is held";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nothing answers at " +
                                             (dir.path() / "instance.socket").string()),
                  std::string::npos)
            << e.what();
    }
    close(held);
}

TEST_F(InstanceWithoutBus, ALockDirectoryThatCannotBeMadeStillRunsButSaysWhy) {
    // A regular file stands where a parent directory is needed, so creating the lock directory
    // fails.
    std::ofstream(dir.path() / "file") << "in the way";
    shell::Instance unguarded(kId, dir.path() / "file" / "app", [] {});
    // The start goes ahead as primary without a guard: the route is empty and socket_problem gives
    // the reason.
    EXPECT_TRUE(unguarded.primary());
    EXPECT_NE(unguarded.socket_problem(), "");
    EXPECT_EQ(unguarded.route(), "");
}

}  // namespace
