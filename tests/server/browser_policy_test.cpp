// The real client build in Chromium under the server's Content-Security-Policy: the page draws
// its screens and the browser reports no violation. Skipped when Chromium or the client build is
// missing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "http_client.h"
#include "server_process.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace pitchwell::testkit;
using namespace std::chrono_literals;

namespace {

const fs::path kClientBuild = PITCHWELL_CLIENT_BUILD;
const fs::path kChromium = "/usr/bin/chromium";

std::string file_text(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PageLoad {
    std::string dom;   // the document once loaded and run
    std::string logs;  // Chromium's log, the page's console included
};

// Loads `url` in headless Chromium, lets the page run for a few seconds of virtual time, and
// gives the document as it then is.
PageLoad load_in_chromium(const std::string& url) {
    TempDir work("pitchwell-chromium");
    const fs::path dom = work.path() / "dom.html";
    const fs::path logs = work.path() / "log.txt";
    std::vector<std::string> args{kChromium.string(),
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--enable-logging=stderr",
                                  "--log-level=0",
                                  "--user-data-dir=" + (work.path() / "profile").string(),
                                  "--virtual-time-budget=5000",
                                  "--dump-dom",
                                  url};
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, dom.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, logs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return {file_text(dom), file_text(logs)};
}

TEST(BrowserPolicyTest, TheClientRunsInChromiumWithoutAPolicyViolation) {
    if (!fs::exists(kChromium) || !fs::exists(kClientBuild / "index.html")) {
        GTEST_SKIP() << "needs " << kChromium << " and the client build in " << kClientBuild;
    }
    ServerOptions options;
    options.dist_dir = kClientBuild;
    ServerProcess server(options);
    ASSERT_FALSE(HttpClient(server.port()).get("/").header("Content-Security-Policy").empty());

    struct Case {
        const char* path;
        const char* drawn;  // a piece of the screen the client draws
    };
    for (const auto& c :
         {Case{"/", "class=\"app-shell\""}, Case{"/no/such/page", "Oops! Page not found"}}) {
        SCOPED_TRACE(c.path);
        const PageLoad page = load_in_chromium(server.origin() + c.path);
        EXPECT_NE(page.dom.find(c.drawn), std::string::npos) << page.dom << page.logs;
        EXPECT_EQ(page.logs.find("Content Security Policy"), std::string::npos) << page.logs;
        EXPECT_EQ(page.logs.find("Refused to"), std::string::npos) << page.logs;
    }
}

}  // namespace
