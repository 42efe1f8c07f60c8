/*
 * Checks that the launcher's server never outlives it, whichever way the launcher ends. The tests
 * put a spawned child into a ServerProcess slot, send window and run events to the handlers, and
 * look at both the slot and the process table. Another kills a whole forked launcher outright,
 * where no handler can run. The last test covers the environment handed to the server.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "lib.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

namespace {

using shell::RunEvent;
using shell::WindowEvent;

// Running, as opposed to gone or a zombie nobody has reaped yet.
bool alive(pid_t pid) {
    // The state letter follows the program name, which is in brackets and may itself contain one,
    // hence the search from the end: in "412 (a) b) Z" the last bracket is at 9 and Z at 11. For a
    // process that is gone the file cannot be read, the text is empty and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto state = text.rfind(')');
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] != 'Z';
}

// A held slot whose server never listens and never ends on its own.
struct HeldServer {
    launcher::ServerProcess slot;
    pid_t pid;
    HeldServer() {
        auto [events, child] =
            shell::Command(PITCHWELL_TEST_SIDECAR).env("PITCHWELL_TEST_SIDECAR", "silent").spawn();
        // Kept apart from the slot, because the tests ask about the process after a stop path has
        // emptied the slot.
        pid = child.pid();
        launcher::store_server(slot, child);
    }
    // Runs after tests that have already stopped the server, so stop_server must accept an empty
    // slot.
    ~HeldServer() { launcher::stop_server(slot); }
    bool held() {
        std::lock_guard lock(slot.mutex);
        return slot.child.has_value();
    }
};

TEST(StopPaths, CloseRequestKillsAndTheLaterExitFindsTheSlotEmpty) {
    HeldServer server;
    // Neither of these two events may stop the server; only a close request or the exit does.
    launcher::on_window_event(server.slot, WindowEvent::Destroyed);
    launcher::on_run_event(server.slot, RunEvent::Ready);
    EXPECT_TRUE(server.held());
    EXPECT_TRUE(alive(server.pid));

    launcher::on_window_event(server.slot, WindowEvent::CloseRequested);
    EXPECT_FALSE(server.held());
    EXPECT_FALSE(alive(server.pid));  // killed and reaped before the handler returned
    launcher::on_run_event(server.slot, RunEvent::Exit);
    EXPECT_FALSE(server.held());
}

TEST(StopPaths, ExitAloneKills) {
    HeldServer server;
    launcher::on_run_event(server.slot, RunEvent::Exit);
    EXPECT_FALSE(server.held());
    EXPECT_FALSE(alive(server.pid));
}

TEST(StopPaths, AServerThatAlreadyEndedIsKilledSilently) {
    launcher::ServerProcess slot;
    auto [events, child] =
        shell::Command(PITCHWELL_TEST_SIDECAR).env("PITCHWELL_TEST_SIDECAR", "exit").spawn();
    launcher::store_server(slot, child);
    std::optional<shell::Terminated> end;
    // Reading to the end of the events makes sure the child is gone while the slot still holds it,
    // so the handlers below meet a process that has already ended.
    while (auto event = events->recv()) {
        if (auto* t = std::get_if<shell::Terminated>(&*event)) end = *t;
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    launcher::on_window_event(slot, WindowEvent::CloseRequested);
    launcher::on_run_event(slot, RunEvent::Exit);
    EXPECT_FALSE(slot.child);
}

TEST(ChildProcess, AProgramThatCannotStartFailsTheSpawn) {
    EXPECT_THROW(shell::Command("/nonexistent/pitchwell-server").spawn(), std::runtime_error);
}

// A launcher that dies without running a stop path, e.g. on a crash, takes its server with it.
TEST(ChildProcess, TheServerDiesWithTheLauncher) {
    // The pipe brings back the server's pid, which only the forked launcher knows.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t launcher = fork();
    if (launcher == 0) {
        auto [events, child] =
            shell::Command(PITCHWELL_TEST_SIDECAR).env("PITCHWELL_TEST_SIDECAR", "silent").spawn();
        const pid_t server = child.pid();
        (void)!write(pipe_fds[1], &server, sizeof server);
        // SIGKILL cannot be caught, so no destructor or exit handler runs, and the child never
        // continues into the parent's code below.
        raise(SIGKILL);
    }
    pid_t server = -1;
    ASSERT_EQ(read(pipe_fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    int status = 0;
    // Once this returns the launcher is dead, so the wait below measures only the server's end.
    waitpid(launcher, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The orphan is reparented and reaped by init (or a subreaper) once it dies.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive(server) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(alive(server));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(LaunchEnv, SixVariablesInOrderWithTheSessionSecretSetting) {
    // The byte ff is not valid UTF-8, so it comes out as the replacement character, ef bf bd, in
    // both paths built from the resource directory.
    const auto env = launcher::launch_env(8123, "/home/u/.local/share/com.quillmark.pitchwell",
                                          "/opt/pw/res\xff", launcher::session_secret(nullptr));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"HOST", "127.0.0.1"},
        {"PORT", "8123"},
        {"DATA_DIR", "/home/u/.local/share/com.quillmark.pitchwell"},
        {"DIST_DIR", "/opt/pw/res\xef\xbf\xbd/dist"},
        {"BETTER_SQLITE3_BINDING", "/opt/pw/res\xef\xbf\xbd/better_sqlite3.node"},
        {"SESSION_SECRET", "LanternMeadowPlumStaticNine"},
    };
    // Comparing vectors of pairs checks the order as well as the values.
    EXPECT_EQ(env, expected);
    // An empty setting counts as unset, like the null pointer above, and gives the same default.
    EXPECT_EQ(launcher::session_secret(""), "LanternMeadowPlumStaticNine");
    EXPECT_EQ(launcher::session_secret("s3cret"), "s3cret");
}

}  // namespace
