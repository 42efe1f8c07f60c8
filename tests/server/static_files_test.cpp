// The client's files: types, caching, the single-page fallback, and no way out of DIST_DIR.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http_client.h"
#include "server_process.h"

namespace fs = std::filesystem;
using namespace pitchwell::testkit;

namespace {

// Asks a running server for paths over HTTP and checks status, headers and body against files the
// tests wrote themselves. StaticFilesTest lays out one directory tree and starts one server for
// the whole suite; its tests share both through static pointers and only read them, so they can
// run in any order. The two tests outside that fixture start their own server, one because it
// needs a client with few files, the other because it rewrites the page halfway through.
constexpr std::string_view kSecret = "NOT-FOR-THE-BROWSER";

// DIST_DIR is root/dist; root/secret.txt lies just outside it.
class StaticFilesTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The tree, the links included, is complete
    // before the server starts.
    static void SetUpTestSuite() {
        root_ = new TempDir("pitchwell-static");
        const fs::path dist = root_->path() / "dist";
        // The returned page text is what the tests expect wherever the client page is served. The
        // sample client also brings robots.txt and assets/index-T3st.js, which the list below
        // therefore leaves out.
        index_ = new std::string(write_sample_client(dist));
        std::ofstream(root_->path() / "secret.txt") << kSecret;
        fs::create_directories(root_->path() / "private");
        std::ofstream(root_->path() / "private" / "secret.txt") << kSecret;
        const std::pair<const char*, const char*> files[] = {
            {"assets/index-T3st.css", "body{}"},
            {"manifest.webmanifest", "{}"},
            {"icons/icon-192.png", "PNG"},
            {"favicon.ico", "ICO"},
            {"logo.svg", "<svg/>"},
            {"app.wasm", "WASM"},
            {"data.json", "{\"a\":1}"},
            {"registerSW.js", "sw()"},
            {"notes.bin", "BIN"},
        };
        for (const auto& [name, content] : files) {
            // An ofstream does not create folders, so the parent has to exist first. For a name
            // without a folder the parent is dist itself and the call does nothing.
            fs::create_directories((dist / name).parent_path());
            std::ofstream(dist / name) << content;
        }
        // Two links lead out of dist, one to a file and one to a folder, and must be refused. The
        // third stays inside and must be served: what counts is where a link ends, not that it is
        // a link.
        fs::create_symlink(root_->path() / "secret.txt", dist / "secret-link.txt");
        fs::create_symlink(root_->path() / "private", dist / "private-link");
        fs::create_symlink(dist / "robots.txt", dist / "robots-link.txt");
        ServerOptions options;
        options.dist_dir = dist;
        server_ = new ServerProcess(options);
    }
    static void TearDownTestSuite() {
        // Reverse order of creation, so the server is gone before the directory it serves.
        delete server_;
        delete index_;
        delete root_;
    }

    // Each call gives a client of its own, so a count of opened connections covers one test alone.
    HttpClient client() const { return HttpClient(server_->port()); }

    // Static because googletest builds a new fixture object for each test, while the tree and the
    // server must outlive them all.
    static TempDir* root_;
    static std::string* index_;
    static ServerProcess* server_;
};

TempDir* StaticFilesTest::root_ = nullptr;
std::string* StaticFilesTest::index_ = nullptr;
ServerProcess* StaticFilesTest::server_ = nullptr;

TEST_F(StaticFilesTest, ServesEachFileWithItsTypeAndCaching) {
    // 31536000 seconds are 365 days. A browser may keep such a copy without asking again, which
    // suits only files whose name changes with their content; no-cache makes it check back before
    // each reuse.
    constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
    struct Case {
        const char* path;
        const char* type;
        std::string_view cache;
        std::string body;
    };
    // index-T3st.js and registerSW.js share a type but not their caching: only the one under
    // /assets/ may be kept. The last case shows that a query is no part of the file name.
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", "no-cache", *index_},
        {"/index.html", "text/html; charset=utf-8", "no-cache", *index_},
        {"/assets/index-T3st.js", "text/javascript; charset=utf-8", kImmutable,
         "console.log('pitchwell');\n"},
        {"/assets/index-T3st.css", "text/css; charset=utf-8", kImmutable, "body{}"},
        {"/registerSW.js", "text/javascript; charset=utf-8", "no-cache", "sw()"},
        {"/manifest.webmanifest", "application/manifest+json", "no-cache", "{}"},
        {"/icons/icon-192.png", "image/png", "no-cache", "PNG"},
        {"/favicon.ico", "image/x-icon", "no-cache", "ICO"},
        {"/logo.svg", "image/svg+xml", "no-cache", "<svg/>"},
        {"/robots.txt", "text/plain; charset=utf-8", "no-cache", "User-agent: *\n"},
        {"/app.wasm", "application/wasm", "no-cache", "WASM"},
        {"/data.json", "application/json", "no-cache", "{\"a\":1}"},
        {"/notes.bin", "application/octet-stream", "no-cache", "BIN"},
        {"/robots-link.txt", "text/plain; charset=utf-8", "no-cache", "User-agent: *\n"},
        {"/assets/index-T3st.js?v=2", "text/javascript; charset=utf-8", kImmutable,
         "console.log('pitchwell');\n"},
    };
    HttpClient http = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = http.get(c.path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), c.type);
        EXPECT_EQ(answer.header("Cache-Control"), c.cache);
        EXPECT_EQ(answer.body, c.body);
    }
    // Fifteen requests went through this one client, so a server that closed after an answer would
    // push the count above 1.
    EXPECT_EQ(http.connections_opened(), 1) << "keep-alive should carry every request";
}

TEST_F(StaticFilesTest, HeadAnnouncesTheLengthWithoutABody) {
    HttpClient http = client();
    // The last path has no file, so HEAD has to announce the length of the fallback page.
    for (const char* path : {"/", "/assets/index-T3st.js", "/no-such-page"}) {
        SCOPED_TRACE(path);
        const auto get = http.get(path);
        const auto head = http.head(path);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.body, "");
        EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
        EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type"));
    }
    // The connection is still in step after the bodiless answers.
    EXPECT_EQ(http.get("/robots.txt").body, "User-agent: *\n");
}

TEST_F(StaticFilesTest, UnknownPathsOutsideApiGiveTheClientPage) {
    HttpClient http = client();
    // /assets/ and /icons are real folders, yet give the page and no listing. /apix only begins
    // like /api. /etc/passwd is looked up below dist, where there is none.
    for (const char* path : {"/your-progress", "/no/such/page", "/assets/", "/icons", "/apix",
                             "/etc/passwd", "/?from=menu"}) {
        SCOPED_TRACE(path);
        const auto answer = http.get(path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(answer.header("Cache-Control"), "no-cache");
        EXPECT_EQ(answer.body, *index_);
    }
}

TEST(MissingFileTest, AMissingFileIs404UnlessAPageIsAskedFor) {
    ServerProcess server;  // the sample client: no favicon, one script
    // The temporary directory goes away at the end of this statement; only the returned text is
    // kept.
    const std::string index = write_sample_client(TempDir("pitchwell-sample").path());
    const std::string browser_accept =
        "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    struct Case {
        const char* path;
        Headers headers;
        bool page;  // index.html; else a 404 in plain text
    };
    const Case cases[] = {
        {"/favicon.ico", {}, false},
        {"/assets/index-Gone.js", {{"Sec-Fetch-Mode", "cors"}, {"Accept", "*/*"}}, false},
        {"/icons/icon-512.png", {{"Accept", "image/avif,image/webp,*/*"}}, false},
        {"/.env", {}, false},
        {"/a/b/report.pdf?x=1", {}, false},
        {"/favicon.ico", {{"Accept", "text/html;q=0"}}, false},
        {"/no/such/page", {}, true},
        {"/v1.2/", {}, true},
        {"/assets/index-Gone.js", {{"Sec-Fetch-Mode", "navigate"}}, true},
        {"/favicon.ico", {{"Accept", browser_accept}}, true},
    };
    HttpClient http(server.port());
    for (const auto& c : cases) {
        // Some paths occur twice with different headers, so the first header value tells them
        // apart in a failure.
        SCOPED_TRACE(std::string(c.path) + (c.headers.empty() ? "" : " " + c.headers[0].second));
        const auto get = http.get(c.path, c.headers);
        const auto head = http.head(c.path, c.headers);
        EXPECT_EQ(head.status, get.status);
        EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
        if (c.page) {
            EXPECT_EQ(get.status, 200);
            EXPECT_EQ(get.body, index);
        } else {
            EXPECT_EQ(get.status, 404);
            EXPECT_EQ(get.header("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_EQ(get.body, "Not found\n");
        }
    }
    // A file that is there is served whatever is asked.
    EXPECT_EQ(http.get("/robots.txt", {{"Sec-Fetch-Mode", "navigate"}}).body, "User-agent: *\n");
}

TEST(PagePolicyTest, ThePageAllowsItsOwnOriginAndItsInlineScriptByHash) {
    TempDir dist("pitchwell-policy");
    // The policy hash covers the exact text between the inline script's tags, so changing even a
    // space here changes the expected header. The second script has a src and falls under 'self'
    // instead.
    std::ofstream(dist.path() / "index.html")
        << "<!doctype html><html><head><script>document.documentElement.dataset.themed = "
           "\"yes\";</script><script type=\"module\" src=\"/assets/app.js\"></script></head>"
           "<body></body></html>";
    ServerOptions options;
    options.dist_dir = dist.path();
    ServerProcess server(options);
    HttpClient http(server.port());
    const std::string expected =
        "default-src 'self'; script-src 'self' "
        "'sha256-dVvJ62tKkk1puDmWtau7i9+d9PRxW4efExjGP/0auvE='; style-src 'self'; img-src "
        "'self' data: blob:; font-src 'self'; connect-src 'self'; worker-src 'self'; "
        "manifest-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
        "frame-ancestors 'none'";
    // Directly, by name and as the fallback, the page must carry the same policy.
    for (const char* path : {"/", "/index.html", "/your-progress"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(http.get(path).header("Content-Security-Policy"), expected);
        EXPECT_EQ(http.head(path).header("Content-Security-Policy"), expected);
    }
    // A new build served by the same server brings its own hash.
    std::ofstream(dist.path() / "index.html") << "<script>alert('Hello, world.');</script>";
    // Only the new hash is looked for, as the rest of the policy was compared in full above. The
    // rewritten file was closed at the end of the previous statement, so this request finds it
    // complete.
    EXPECT_NE(http.get("/")
                  .header("Content-Security-Policy")
                  .find("'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='"),
              std::string::npos);
}

TEST_F(StaticFilesTest, UnknownApiPathsGiveJson404) {
    HttpClient http = client();
    // Below /api there is no fallback to the page: a client expecting JSON gets a JSON error. /api
    // itself counts as below it.
    for (const char* path : {"/api", "/api/", "/api/nope", "/api/auth", "/api/results/7"}) {
        SCOPED_TRACE(path);
        const auto answer = http.get(path);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        EXPECT_TRUE(answer.json()["error"].is_string());
    }
}

TEST_F(StaticFilesTest, NoRequestReadsOutsideTheClientDirectory) {
    // Ways to climb out: plain dots, dots and slashes as %2e and %2f, a backslash as %5c, a NUL
    // byte, a doubled slash, targets without a leading slash, and the two links. %zz is no valid
    // escape and is refused as well.
    const char* targets[] = {
        "/../secret.txt",
        "/assets/../../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/.%2e/secret.txt",
        "/%2e%2e%2fsecret.txt",
        "/assets/%2e%2e%2f%2e%2e%2fsecret.txt",
        "/..%5csecret.txt",
        "//etc/passwd",
        "/%2fetc/passwd",
        "/assets/%00/../../secret.txt",
        "etc/passwd",
        "http://127.0.0.1/../secret.txt",
        "/secret-link.txt",
        "/private-link/secret.txt",
        "/%zz",
    };
    HttpClient http = client();
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const auto answer = http.get(target);
        // The refusal must be 403, not the fallback page, which would hide whether the path had
        // been recognised.
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body.find(kSecret), std::string::npos);
        // A Unix password file normally has a line beginning with root:, so this would show
        // /etc/passwd leaking.
        EXPECT_EQ(answer.body.find("root:"), std::string::npos);
    }
}

TEST_F(StaticFilesTest, OtherMethodsOnFilesAreRefused) {
    HttpClient http = client();
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        const auto answer = http.request(method, "/index.html", "{}");
        EXPECT_EQ(answer.status, 405);
        // A 405 has to name the methods that do work, and here the error is JSON although the path
        // lies outside /api.
        EXPECT_EQ(answer.header("Allow"), "GET, HEAD");
        EXPECT_TRUE(answer.json()["error"].is_string());
    }
}

}  // namespace
