// Settings from the environment: what is refused (with one line on standard error and a
// non-zero exit), and the data directory and session secret the server prepares.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A listening socket on a free loopback port, held for the test.
class PortHolder {
  public:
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
    ~PortHolder() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Containers often run without an IPv6 loopback.
bool ipv6_loopback_available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override { write_sample_client(dist_.path()); }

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

TEST_F(ConfigTest, RefusedSettingsExitWithOneLineReason) {
    const fs::path file = data_.path() / "a-file";
    std::ofstream(file) << "x";
    const fs::path not_a_database = data_.path() / "garbage";
    fs::create_directories(not_a_database);
    std::ofstream(not_a_database / "pitchwell.db") << "this is not a database, keep it";
    const fs::path directory_database = data_.path() / "dir-db";
    fs::create_directories(directory_database / "pitchwell.db");
    PortHolder taken;

    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        std::string reason;  // a word the line must contain
    };
    const Case cases[] = {
        {"any address", env({{"HOST", "0.0.0.0"}}), {}, "HOST"},
        {"a LAN address", env({{"HOST", "192.168.1.10"}}), {}, "HOST"},
        {"IPv6 any", env({{"HOST", "::"}}), {}, "HOST"},
        {"a host name", env({{"HOST", "example.com"}}), {}, "HOST"},
        {"a port word", env({{"PORT", "http"}}), {}, "PORT"},
        {"a port too large", env({{"PORT", "65536"}}), {}, "PORT"},
        {"a port in use", env({{"PORT", std::to_string(taken.port())}}), {}, "in use"},
        {"missing client", env({{"DIST_DIR", (dist_.path() / "missing").string()}}), {}, "client"},
        {"client is a file", env({{"DIST_DIR", file.string()}}), {}, "client"},
        {"data below a file", env({{"DATA_DIR", (file / "data").string()}}), {}, "data"},
        {"data in /proc", env({{"DATA_DIR", "/proc/pitchwell-test"}}), {}, "data"},
        {"a database that is no database", env({{"DATA_DIR", not_a_database.string()}}), {}, ""},
        {"a database that is a directory",
         env({{"DATA_DIR", directory_database.string()}}),
         {},
         ""},
        {"an argument", env(), {"--port=1"}, "argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = run_server_to_exit(c.env, c.args);
        EXPECT_TRUE(run.status.exited);
        EXPECT_NE(run.status.code, 0);
        EXPECT_EQ(run.output.find("listening"), std::string::npos);
        ASSERT_FALSE(run.errors.empty());
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    }
    EXPECT_EQ(read_text(not_a_database / "pitchwell.db"), "this is not a database, keep it");
    EXPECT_TRUE(fs::is_directory(directory_database / "pitchwell.db"));
}

TEST_F(ConfigTest, HelpListsEverySetting) {
    const auto run = run_server_to_exit(env(), {"--help"});
    EXPECT_EQ(run.status, (ExitStatus{true, 0, 0}));
    for (const char* name :
         {"HOST", "PORT", "DATA_DIR", "DIST_DIR", "SESSION_SECRET", "BETTER_SQLITE3_BINDING"}) {
        EXPECT_NE(run.output.find(name), std::string::npos) << name;
    }
}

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
        if (std::string_view(host) == "::1" && !ipv6_loopback_available()) continue;
        ServerProcess server(options({{"HOST", host}}));
        EXPECT_EQ(server.output().rfind(line, 0), 0u) << server.output();
    }
}

TEST_F(ConfigTest, IgnoresTheSqliteBindingSetting) {
    ServerProcess server(options({{"BETTER_SQLITE3_BINDING", "/nowhere/x.node"}}));
    EXPECT_EQ(HttpClient(server.port()).get("/api/auth/session").status, 200);
}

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
        ASSERT_EQ(
            http.post("/api/auth/register", {{"username", "kept"}, {"password", "pw"}}).status,
            201);
        token = http.session_cookie().value();
    }
    const std::string secret = read_text(secret_file);
    ServerProcess again(options({}, data));
    EXPECT_EQ(read_text(secret_file), secret) << "the secret is made once";
    HttpClient http(again.port());
    http.set_session_cookie(token);
    EXPECT_EQ(http.get("/api/auth/session").json()["loggedIn"], true)
        << "a login session outlives a restart";
}

TEST_F(ConfigTest, AnExistingDataDirectoryOfItsOwnUserIsMadePrivate) {
    struct Case {
        const char* what;
        unsigned mode_before;
        bool own;  // else owned by another user, which only root can arrange
        unsigned mode_after;
    };
    const Case cases[] = {
        {"made by the launcher", 0755, true, 0700}, {"open to the group", 0770, true, 0700},
        {"already private", 0700, true, 0700},      {"shared, like /tmp", 01777, true, 01777},
        {"another user's", 0755, false, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.own && ::geteuid() != 0) continue;
        TempDir parent("pitchwell-config-existing");
        const fs::path data = parent.path() / "data";
        fs::create_directory(data);
        ASSERT_EQ(::chmod(data.c_str(), c.mode_before), 0);
        if (!c.own) {
            ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
        }
        ServerProcess server(options({{"SESSION_SECRET", "s"}}, data));
        EXPECT_EQ(mode_of(data), c.mode_after);
    }
}

TEST_F(ConfigTest, AGivenSecretIsNotWrittenDown) {
    const fs::path data = data_.path() / "given";
    ServerProcess server(options({{"SESSION_SECRET", "given-secret"}}, data));
    EXPECT_FALSE(fs::exists(data / "session-secret"));
}

}  // namespace
