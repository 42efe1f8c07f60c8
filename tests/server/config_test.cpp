// Settings from the environment: what is refused (with one line on standard error and a
// non-zero exit), and the data directory and session secret the server prepares.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http_client.h"
#include "server_process.h"

namespace fs = std::filesystem;
using namespace pitchwell::testkit;

namespace {

// Reads in binary so that contents can be compared byte for byte. A file that cannot be opened
// gives an empty string, so callers must compare with something that is not empty.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// directory of mode 01777 compares equal to 01777. The struct starts zeroed: a path that cannot be
// read gives 0, which no test here expects.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A listening socket on a free loopback port, held for the test.
class PortHolder {
  public:
    // The port is left at 0, so bind picks a free one and getsockname writes the chosen number
    // back into the same address. It can be read only after bind, and it arrives in network byte
    // order.
    PortHolder() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing gives the port back, so the holder has to outlive every server run that is meant to
    // find the port taken.
    ~PortHolder() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Containers often run without an IPv6 loopback.
bool ipv6_loopback_available() {
    // Opening the socket is not enough, since a kernel may know IPv6 and still have no ::1 to
    // bind. Port 0 keeps the probe from colliding with a port in use.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

// Gives each test its own data and client directories. Tests of a refused start pass env() to
// run_server_to_exit, and tests that need a running server pass options() to ServerProcess.
class ConfigTest : public ::testing::Test {
  protected:
    // With a valid client in place, a refusal comes from the setting under test and not from a
    // missing client.
    void SetUp() override { write_sample_client(dist_.path()); }

    // Builds a complete set of good settings, then lets the caller spoil one. The extras are
    // assigned last, so {"PORT", "http"} replaces the default "0". The data directory is a child
    // that nothing has created yet.
    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> all{{"PORT", "0"},
                                               {"DATA_DIR", (data_.path() / "data").string()},
                                               {"DIST_DIR", dist_.path().string()}};
        for (auto& [name, value] : extra) all[name] = value;
        return all;
    }

    // A server on the sample client, with a fresh data directory unless one is given.
    ServerOptions options(std::map<std::string, std::string> env,
                          std::optional<fs::path> data_dir = std::nullopt) const {
        ServerOptions options;
        options.data_dir = data_dir;
        options.dist_dir = dist_.path();
        options.env = std::move(env);
        return options;
    }

    TempDir data_{"pitchwell-config-data"};
    TempDir dist_{"pitchwell-config-dist"};
};

// A directory of its own for each case, private so that no warning comes before the reason.
fs::path private_dir(const fs::path& path) {
    // The umask may cut the mode create_directories gives, so the chmod sets 0700 outright. The
    // path is returned so that a call can initialise a constant.
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
}

// Everything the table refers to is prepared first, because the rows copy the paths and the port
// number into their settings and reasons. Each refusal must leave exactly one line, and the
// existing files must come through unchanged.
TEST_F(ConfigTest, RefusedSettingsExitWithOneLineReasonAndTheirStatus) {
    // Serves two rows: as a client directory that is no directory, and as the parent of a data
    // directory that therefore cannot be created.
    const fs::path file = data_.path() / "a-file";
    std::ofstream(file) << "x";
    const fs::path not_a_database = private_dir(data_.path() / "garbage");
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // any server opens the file.
    std::ofstream(not_a_database / "pitchwell.db") << "this is not a database, keep it";
    const fs::path directory_database = private_dir(data_.path() / "dir-db");
    fs::create_directories(directory_database / "pitchwell.db");
    const fs::path newer = private_dir(data_.path() / "newer");
    // A well-formed database whose only oddity is its version: user_version 99 is stored in the
    // file header and must come back in the reason. It is closed before the server opens the same
    // file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((newer / "pitchwell.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x); PRAGMA user_version = 99;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Declared outside the loop so that the port stays taken while the servers run.
    PortHolder taken;

    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        std::string reason;  // what the line must contain
        // The rows tell the failures apart by exit status: 1 for a refused setting or argument and
        // for a database path that is a directory, 3 for a damaged database, 4 for the data
        // directory, 5 for the port and 6 for a database that is too new.
        int status;
    };
    const Case cases[] = {
        {"any address", env({{"HOST", "0.0.0.0"}}), {}, "HOST", 1},
        {"a LAN address", env({{"HOST", "192.168.1.10"}}), {}, "HOST", 1},
        {"IPv6 any", env({{"HOST", "::"}}), {}, "HOST", 1},
        {"a host name", env({{"HOST", "example.com"}}), {}, "HOST", 1},
        {"a port word", env({{"PORT", "http"}}), {}, "PORT", 1},
        {"a port too large", env({{"PORT", "65536"}}), {}, "PORT", 1},
        {"a port in use",
         env({{"PORT", std::to_string(taken.port())}}),
         {},
         "port in use: 127.0.0.1:" + std::to_string(taken.port()) +
             " (choose another with PORT=N, or PORT=0 for any free port)",
         5},
        {"missing client",
         env({{"DIST_DIR", (dist_.path() / "missing").string()}}),
         {},
         "client",
         1},
        {"client is a file", env({{"DIST_DIR", file.string()}}), {}, "client", 1},
        {"data below a file",
         env({{"DATA_DIR", (file / "data").string()}}),
         {},
         "pitchwell-server: data directory not writable: cannot create " + (file / "data").string(),
         4},
        {"data in /proc",
         env({{"DATA_DIR", "/proc/pitchwell-test"}}),
         {},
         "data directory not writable",
         4},
        {"a database that is no database",
         env({{"DATA_DIR", not_a_database.string()}}),
         {},
         "pitchwell-server: database damaged: " + (not_a_database / "pitchwell.db").string() +
             ": file is not a database (pitchwell-server --restore-newest",
         3},
        {"a database of a newer version",
         env({{"DATA_DIR", newer.string()}}),
         {},
         "pitchwell-server: database too new: " + (newer / "pitchwell.db").string() +
             " has schema version 99",
         6},
        {"a database that is a directory",
         env({{"DATA_DIR", directory_database.string()}}),
         {},
         "",
         1},
        {"an argument", env(), {"--port=1"}, "unknown argument --port=1 (try --help)", 1},
        {"an argument after a command", env(), {"--set-aside", "x"}, "takes no argument", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = run_server_to_exit(c.env, c.args);
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators of its arguments.
        EXPECT_EQ(run.status, (ExitStatus{true, c.status, 0}));
        EXPECT_EQ(run.output.find("listening"), std::string::npos);
        // This must stop the test. On an empty text the next check would pass by accident: find
        // gives npos, and size() - 1 wraps round to the same value.
        ASSERT_FALSE(run.errors.empty());
        // The first newline has to be the last character, which proves one line and a finished
        // one.
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
        // An empty reason is found at position 0 of any text, so the row of the database that is a
        // directory checks only the status and the single line.
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    }
    // A refusal must not repair, replace or remove what it found. The first file still has its
    // text and the directory is still a directory.
    EXPECT_EQ(read_text(not_a_database / "pitchwell.db"), "this is not a database, keep it");
    EXPECT_TRUE(fs::is_directory(directory_database / "pitchwell.db"));
}

TEST_F(ConfigTest, VersionIsPrintedAsTheLauncherPrintsIt) {
    for (const char* option : {"--version", "-V"}) {
        // No settings are passed, so the version must be printed without a data directory or a
        // client being named.
        const auto run = run_server_to_exit({}, {option});
        EXPECT_EQ(run.status, (ExitStatus{true, 0, 0})) << option << ": " << run.errors;
        // The version macro is joined to its neighbours as adjacent string literals, so it has to
        // expand to a literal itself. The comparison is exact and allows no further output.
        EXPECT_EQ(run.output, "Pitchwell " PITCHWELL_VERSION "\n") << option;
    }
}

TEST_F(ConfigTest, HelpListsEverySetting) {
    const auto run = run_server_to_exit(env(), {"--help"});
    EXPECT_EQ(run.status, (ExitStatus{true, 0, 0}));
    for (const char* name :
         {"HOST", "PORT", "DATA_DIR", "DIST_DIR", "SESSION_SECRET", "BETTER_SQLITE3_BINDING"}) {
        EXPECT_NE(run.output.find(name), std::string::npos) << name;
    }
}

// The expected paths end in a newline, so a longer path that merely begins the same does not
// match.
TEST_F(ConfigTest, HelpShowsTheDataDirectoryThisEnvironmentGives) {
    const struct {
        const char* xdg_data_home;
        const char* shown;
    } cases[] = {
        {"/srv/xdg", "/srv/xdg/com.quillmark.pitchwell\n"},
        // A relative value is ignored, as the launcher ignores it.
        {"relative/xdg", "/home/ann/.local/share/com.quillmark.pitchwell\n"},
        {"", "/home/ann/.local/share/com.quillmark.pitchwell\n"},
    };
    for (const auto& c : cases) {
        // DATA_DIR is left out on purpose, since it would take the place of the directory derived
        // from XDG_DATA_HOME or HOME.
        const auto run = run_server_to_exit(
            {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", c.xdg_data_home}}, {"--help"});
        EXPECT_EQ(run.status, (ExitStatus{true, 0, 0}));
        EXPECT_NE(run.output.find(c.shown), std::string::npos)
            << c.xdg_data_home << ": " << run.output;
    }
}

TEST_F(ConfigTest, LoopbackHostsAreAccepted) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "listening on http://127.0.0.1:"},
        {"localhost", "listening on http://127.0.0.1:"},
        {"::1", "listening on http://[::1]:"},
    };
    for (const auto& [host, line] : cases) {
        SCOPED_TRACE(host);
        // The string_view makes this a comparison of characters, where two char pointers would
        // compare addresses.
        if (std::string_view(host) == "::1" && !ipv6_loopback_available()) continue;
        ServerProcess server(options({{"HOST", host}}));
        // Searching backwards from position 0 can match only at the start, so the announcement
        // must be the first thing on standard output.
        EXPECT_EQ(server.output().rfind(line, 0), 0u) << server.output();
    }
}

TEST_F(ConfigTest, IgnoresTheSqliteBindingSetting) {
    // The path names no real module, so a good answer from an operation shows that the server
    // starts and works without loading it.
    ServerProcess server(options({{"BETTER_SQLITE3_BINDING", "/nowhere/x.node"}}));
    EXPECT_EQ(HttpClient(server.port()).get("/api/auth/session").status, 200);
}

// Two levels of the path are missing, so both the directory and the parent made on the way to it
// are checked for mode 0700. The first server ends with its block before a second opens the same
// directory.
TEST_F(ConfigTest, MakesAPrivateDataDirectoryAndKeepsOneSecret) {
    const fs::path data = data_.path() / "new" / "data";
    const fs::path secret_file = data / "session-secret";
    std::string token;
    {
        ServerProcess server(options({}, data));
        EXPECT_EQ(mode_of(data), 0700u);
        EXPECT_EQ(mode_of(data.parent_path()), 0700u);
        EXPECT_EQ(mode_of(secret_file), 0600u);
        EXPECT_GE(read_text(secret_file).size(), 64u);
        HttpClient http(server.port());
        // A failed registration stops the test here, before value() is called on a cookie that was
        // never set.
        ASSERT_EQ(
            http.post("/api/auth/register", {{"username", "kept"}, {"password", "pw"}}).status,
            201);
        token = http.session_cookie().value();
    }
    // Taken between the two servers, so a second one that wrote a new secret would show as a
    // difference.
    const std::string secret = read_text(secret_file);
    ServerProcess again(options({}, data));
    EXPECT_EQ(read_text(secret_file), secret) << "the secret is made once";
    HttpClient http(again.port());
    // The new client presents the old token and never logs in, so a logged-in answer rests on what
    // the data directory kept.
    http.set_session_cookie(token);
    EXPECT_EQ(http.get("/api/auth/session").json()["loggedIn"], true)
        << "a login session outlives a restart";
}

// A directory the server did not make is someone's choice: it keeps its mode, also through a
// link, and the server only warns when others may use it.
TEST_F(ConfigTest, AnExistingDataDirectoryKeepsItsModeAndIsWarnedAboutWhenOpen) {
    struct Case {
        const char* what;
        unsigned mode;
        bool own;  // else owned by another user, which only root can arrange
        bool through_link;
        bool warned;
    };
    // The expected warning follows from mode and owner together. Mode 0755 already counts as open
    // because others may read it, and a link changes neither the mode to keep nor the verdict.
    const Case cases[] = {
        {"made by the launcher", 0755, true, false, true},
        {"open to the group", 0775, true, false, true},
        {"reached through a link", 0775, true, true, true},
        {"already private", 0700, true, false, false},
        {"private, through a link", 0700, true, true, false},
        {"shared, like /tmp", 01777, true, false, true},
        {"another user's", 0755, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving a directory away needs root. Other users skip just this row and still run the
        // rest.
        if (!c.own && ::geteuid() != 0) continue;
        TempDir parent("pitchwell-config-existing");
        const fs::path target = parent.path() / "data";
        fs::create_directory(target);
        // Set with chmod after creation, since the mode given by mkdir is subject to the umask.
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        if (!c.own) {
            ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        }
        // Two names are kept apart: target is the directory whose mode must not change, and data
        // is the path handed to the server, possibly a link.
        fs::path data = target;
        if (c.through_link) {
            data = parent.path() / "link";
            fs::create_directory_symlink(target, data);
        }
        // With a secret given, the server has none to write into a directory that others may open.
        ServerProcess server(options({{"SESSION_SECRET", "s"}}, data));
        EXPECT_EQ(mode_of(target), c.mode);
        // Stopped before its errors are searched: that a warning is absent means something only
        // once nothing more can be written.
        server.stop();
        // The warning must name the path as it was given, so for a linked row it shows the link
        // and not the directory behind it.
        const std::string warning = "pitchwell-server: warning: data directory " + data.string() +
                                    " is open to other users";
        // Comparing two truth values checks both directions, a warning that is missing and one
        // that is not called for.
        EXPECT_EQ(server.errors().find(warning) != std::string::npos, c.warned) << server.errors();
    }
}

TEST_F(ConfigTest, AGivenSecretIsNotWrittenDown) {
    const fs::path data = data_.path() / "given";
    ServerProcess server(options({{"SESSION_SECRET", "given-secret"}}, data));
    // A secret the server makes itself is there as soon as the server is up, as the test of the
    // private directory relies on, so looking now is not too early.
    EXPECT_FALSE(fs::exists(data / "session-secret"));
}

}  // namespace
