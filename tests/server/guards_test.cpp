// The checks every request passes: Host, Origin, content type, size and JSON, request limits,
// and the session cookie between the browser and the /api operations.

#include <gtest/gtest.h>

#include <regex>

#include "http_client.h"
#include "server_process.h"

using namespace pitchwell::testkit;
using namespace std::chrono_literals;

namespace {

// One server answers all the tests of this suite, so accounts made in one test are still there in
// the next. User names must differ between tests, and no test may stop the server.
class GuardsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new ServerProcess(); }
    static void TearDownTestSuite() { delete server_; }

    // The port is known only once the server runs, which is why the tables below are built inside
    // the tests.
    static std::string port() { return std::to_string(server_->port()); }
    // Each call gives a new client with no session, so a test can play several browsers at once.
    HttpClient client() const { return HttpClient(server_->port()); }

    // Checks the one shape a refusal has: a JSON object whose "error" is a string. The wording is
    // compared only when a text is given.
    static void expect_json_error(const HttpResponse& answer, int status,
                                  std::string_view text = {}) {
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        const auto error = answer.json()["error"];
        // Leaves only this helper, not the calling test. It keeps get from throwing on a value
        // that is no string.
        ASSERT_TRUE(error.is_string());
        if (!text.empty()) {
            EXPECT_EQ(error.get<std::string>(), text);
        }
    }

    static ServerProcess* server_;
};

ServerProcess* GuardsTest::server_ = nullptr;

TEST_F(GuardsTest, HostHeaderMustNameThisServer) {
    struct Case {
        std::string host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:" + port(), true},
        {"localhost:" + port(), true},
        {"LocalHost:" + port(), true},
        {"[::1]:" + port(), true},
        {"127.0.0.1", false},
        {"localhost", false},
        {"127.0.0.1:1" + port(), false},
        {"rebound.example:" + port(), false},
        {"rebound.example", false},
        {"127.0.0.1:" + port() + ".rebound.example", false},
    };
    HttpClient http = client();
    for (const auto& c : cases) {
        // One path is a static page and the other an operation, as the check has to stand before
        // both.
        for (const char* path : {"/", "/api/auth/session"}) {
            SCOPED_TRACE(c.host + " " + path);
            const auto answer = http.get(path, {{"Host", c.host}});
            if (c.allowed) {
                EXPECT_EQ(answer.status, 200);
            } else {
                expect_json_error(answer, 403);
            }
        }
    }
    // Written by hand, so that the request really has no Host line. It asks for the connection to
    // be closed because the read below ends only then.
    RawConnection raw(server_->port());
    raw.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(raw.read_until_closed(5s)), 403) << "a request without Host";
}

TEST_F(GuardsTest, StateChangingRequestsMustComeFromThisOrigin) {
    struct Case {
        std::string origin;
        bool allowed;
    };
    // Scheme, host and port must all agree with the address the request was sent to. The "null"
    // origin, which browsers send for pages without one of their own, is refused too.
    const Case cases[] = {
        {"http://127.0.0.1:" + port(), true},
        {"http://rebound.example:" + port(), false},
        {"http://127.0.0.1:1", false},
        {"https://127.0.0.1:" + port(), false},
        {"http://localhost:" + port(), false},  // the page was loaded as 127.0.0.1
        {"null", false},
    };
    HttpClient http = client();
    for (const auto& c : cases) {
        for (const char* method : {"POST", "PUT"}) {
            SCOPED_TRACE(c.origin + " " + method);
            const auto answer =
                http.request(method, "/api/auth/logout", "{}", {{"Origin", c.origin}});
            if (c.allowed) {
                // Only the guard is of interest here, so any answer other than its 403 will do.
                EXPECT_NE(answer.status, 403);
            } else {
                expect_json_error(answer, 403);
            }
        }
    }
    // Reading is left to the browser's same-origin rule.
    EXPECT_EQ(http.get("/api/auth/session", {{"Origin", "http://rebound.example"}}).status, 200);
}

TEST_F(GuardsTest, PostAndPutNeedJsonContent) {
    HttpClient http = client();
    for (const char* method : {"POST", "PUT"}) {
        // The refused types include application/jsonp, which begins like the right one, so
        // comparing a prefix would not be enough.
        for (const char* type : {"", "text/plain", "application/x-www-form-urlencoded",
                                 "multipart/form-data", "application/jsonp", "text/json"}) {
            SCOPED_TRACE(std::string(method) + " " + type);
            // Without a session this path answers 401 to a GET. The 415 here shows that the
            // content type is judged before the operation looks for a user.
            expect_json_error(http.request(method, "/api/settings", "{}", {{"Content-Type", type}}),
                              415);
        }
        // Parameters after the type and the case of its letters make no difference.
        for (const char* type :
             {"application/json", "application/json; charset=utf-8", "Application/JSON"}) {
            SCOPED_TRACE(std::string(method) + " " + type);
            // Past the guards, the operations answer: there is none at that path.
            EXPECT_EQ(http.request(method, "/api/nope", "{}", {{"Content-Type", type}}).status,
                      404);
        }
    }
}

TEST_F(GuardsTest, BodiesMustBeValidJson) {
    HttpClient http = client();
    // Besides broken syntax, the list has text that is not UTF-8: \xc3 opens a two-byte character
    // and \x28 cannot continue it. Duplicate names are refused at any depth, and a second
    // byte-order mark is no longer a mark but stray text.
    for (const char* body :
         {"{", "{\"username\":}", "nope", "[1,2", "{\"a\":1}}", "\xff\xfe", "{\"a\":\"\xc3\x28\"}",
          // Which copy of a name counts is not the sender's to choose.
          "{\"username\":\"ann\",\"password\":\"x\",\"username\":\"bob\"}",
          "{\"a\":[{\"b\":1,\"b\":1}]}", "\xef\xbb\xbf\xef\xbb\xbf{}"}) {
        SCOPED_TRACE(body);
        expect_json_error(http.request("POST", "/api/auth/login", body), 400, "Invalid JSON");
    }
    // The same name in different objects is no duplicate; a byte-order mark may come first.
    for (const char* body : {"[{\"b\":1},{\"b\":2}]", "{\"b\":{\"b\":1}}", "\xef\xbb\xbf{}"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(http.request("POST", "/api/nope", body).status, 404);
    }
    // The 401 proves that the body was read past its mark: the login found both fields and then no
    // such user.
    EXPECT_EQ(http.request("POST", "/api/auth/login",
                           "\xef\xbb\xbf{\"username\":\"nobody\",\"password\":\"x\"}")
                  .status,
              401);
    // The client's log out has no body, only the JSON content type.
    const auto logout = http.post("/api/auth/logout");
    EXPECT_EQ(logout.status, 200);
    EXPECT_TRUE(logout.json().is_object());
}

TEST_F(GuardsTest, BodiesAreLimitedTo16KiB) {
    // A JSON text of exactly n bytes.
    const auto body_of = [](std::size_t n) {
        // The text around the padding is 10 characters, 8 before it and 2 after, so n = 16384
        // gives 16374 times x. n must be at least 10, or the subtraction wraps.
        return "{\"pad\":\"" + std::string(n - 10, 'x') + "\"}";
    };
    HttpClient http = client();
    EXPECT_EQ(http.request("POST", "/api/nope", body_of(16 * 1024)).status, 404)
        << "the largest body passes the guards";
    // One byte over the limit is enough, so together the two requests pin the boundary exactly.
    expect_json_error(http.request("POST", "/api/nope", body_of(16 * 1024 + 1)), 413);

    // Announced too large: refused before the body is sent.
    RawConnection raw(server_->port());
    // No byte of the body follows, so an answer within the wait can only come from the announced
    // length.
    raw.send("POST /api/results HTTP/1.1\r\nHost: " + server_->host() +
             "\r\nContent-Type: application/json\r\nContent-Length: 10000000\r\n\r\n");
    EXPECT_EQ(status_of(raw.read_until_closed(5s)), 413);

    // The same limit holds for a chunked body.
    RawConnection chunked(server_->port());
    const std::string chunk(9000, ' ');
    chunked.send("POST /api/results HTTP/1.1\r\nHost: " + server_->host() +
                 "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Hexadecimal 2328 is 9000, the size of the chunk. One chunk alone fits in 16384 bytes and two
    // make 18000, so the limit must be kept on the running total.
    for (int i = 0; i < 2; ++i) chunked.send("2328\r\n" + chunk + "\r\n");
    chunked.send("0\r\n\r\n");
    EXPECT_EQ(status_of(chunked.read_until_closed(5s)), 413);
}

TEST_F(GuardsTest, RequestHeadersAreLimitedTo8KiB) {
    HttpClient http = client();
    // The padding of 7000 leaves room below 8192 for the other headers, while 9000 is too much by
    // itself.
    EXPECT_EQ(http.get("/", {{"X-Pad", std::string(7000, 'a')}}).status, 200);
    const auto too_long = http.get("/", {{"X-Pad", std::string(9000, 'a')}});
    EXPECT_EQ(too_long.status, 431);
    // The request line counts towards the same limit, so a long target gets 431 as well.
    EXPECT_EQ(http.get("/" + std::string(9000, 'a')).status, 431) << "a long request line";
    EXPECT_EQ(http.get("/").status, 200) << "the client reconnects after the refusal";
}

TEST_F(GuardsTest, MalformedRequestsGetBadRequest) {
    RawConnection raw(server_->port());
    raw.send("NOT AN HTTP REQUEST\r\n\r\n");
    // The answer has to arrive and the connection close within the wait, even though no method or
    // path could be read.
    EXPECT_EQ(status_of(raw.read_until_closed(5s)), 400);
}

// A request that two readers could take apart differently is answered once, refused, and its
// connection closed: whatever follows it is never read as a request of its own.
TEST_F(GuardsTest, AmbiguousRequestsAreRefusedAndTheirConnectionClosed) {
    const std::string host = "Host: " + server_->host() + "\r\n";
    const std::string post =
        "POST /api/auth/logout HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    // A harmless request that would get an answer of its own if the server went on reading after a
    // refusal.
    const std::string smuggled = "GET /robots.txt HTTP/1.1\r\n" + host + "\r\n";
    // Each row leaves the end of the body or the target host open to two readings. Repeats that
    // agree, such as two equal Host lines or the length "2, 2", are refused too. The gzip coding
    // gets 501 as not supported, the rest 400.
    const std::pair<std::string, int> cases[] = {
        {"GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {post + "Transfer-Encoding: chunked, chunked\r\n\r\n" + smuggled, 400},
        {post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
        {post + "Content-Length: 2, 2\r\n\r\n{}", 400},
        {"GET / HTTP/1.1\r\n" + host + "X-Folded: a\r\n b\r\n\r\n", 400},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(request);
        RawConnection raw(server_->port());
        // The extra request goes out in the same write, so it is already waiting when the refusal
        // is decided.
        raw.send(request + smuggled);
        const std::string answer = raw.read_until_closed(5s);
        EXPECT_EQ(status_of(answer), status);
        // The search starts at 1 to pass over the status line of the first answer. Any later match
        // would be a second answer.
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "answered twice: " << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }
}

TEST_F(GuardsTest, EveryAnswerCarriesTheSecurityHeaders) {
    struct Case {
        const char* method;
        std::string target;
        std::optional<std::string> body;
        Headers headers;
        int status;
    };
    // The rows go through the different places an answer can come from: static files, the
    // operations, and refusals made before either is reached. The header checks are the same for
    // all.
    const Case cases[] = {
        {"GET", "/", {}, {}, 200},
        {"GET", "/assets/index-T3st.js", {}, {}, 200},
        {"HEAD", "/robots.txt", {}, {}, 200},
        {"GET", "/favicon.ico", {}, {}, 404},
        {"GET", "/%2e%2e/x", {}, {}, 403},
        {"DELETE", "/", {}, {}, 405},
        {"GET", "/api/auth/session", {}, {}, 200},
        {"GET", "/api/nope", {}, {}, 404},
        {"GET", "/api/settings", {}, {}, 401},
        {"POST", "/api/auth/login", "{", {}, 400},
        {"GET", "/", {}, {{"Host", "rebound.example"}}, 403},
        {"GET", "/", {}, {{"X-Pad", std::string(9000, 'a')}}, 431},
    };
    HttpClient http = client();
    for (const auto& c : cases) {
        // The target is cut to 40 characters to keep the trace short.
        SCOPED_TRACE(std::string(c.method) + " " + c.target.substr(0, 40));
        const auto answer = http.request(c.method, c.target, c.body, c.headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
        // Only the page has a policy of its own.
        EXPECT_EQ(answer.has_header("Content-Security-Policy"),
                  answer.header("Content-Type").starts_with("text/html"));
    }
    // A request that cannot be parsed has an answer of its own, so it is checked apart from the
    // table, on the raw bytes.
    RawConnection raw(server_->port());
    raw.send("NOT AN HTTP REQUEST\r\n\r\n");
    const std::string refused = raw.read_until_closed(5s);
    EXPECT_EQ(status_of(refused), 400);
    // The line breaks on both sides make sure that a whole header line matches and not a part of
    // another.
    EXPECT_NE(refused.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE(refused.find("\r\nReferrer-Policy: no-referrer\r\n"), std::string::npos);
}

TEST_F(GuardsTest, SessionCookieIsSetReadAndCleared) {
    // The pattern must match the whole header, so an attribute added, dropped or moved fails the
    // test. Max-Age is in seconds: 2592000 is 30 days of 86400.
    static const std::regex set_cookie(
        "pitchwell_session=([^;]+); HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000");
    HttpClient http = client();
    const auto registered =
        http.post("/api/auth/register", {{"username", "cookie tester"}, {"password", "pw-1"}});
    ASSERT_EQ(registered.status, 201) << registered.body;
    std::smatch match;
    // Needs a name of its own, because the match keeps iterators into this string and is still
    // read after the logout below.
    const std::string cookie = registered.header("Set-Cookie");
    ASSERT_TRUE(std::regex_match(cookie, match, set_cookie)) << cookie;
    EXPECT_EQ(match[1], http.session_cookie().value());

    EXPECT_EQ(http.get("/api/auth/session").json(),
              (nlohmann::json{{"loggedIn", true}, {"username", "cookie tester"}}));
    // The cookie among others, as browsers send it.
    HttpClient other = client();
    // This client never logged in. The cookie stands between two others, so the server has to pick
    // it out by name.
    const auto with_others = other.get(
        "/api/auth/session",
        {{"Cookie", "theme=dark; pitchwell_session=" + *http.session_cookie() + "; lang=it"}});
    EXPECT_EQ(with_others.json()["loggedIn"], true);

    const auto logout = http.post("/api/auth/logout");
    EXPECT_EQ(logout.status, 200);
    // Clearing is an empty value with a Max-Age of 0. Name and path are those it was set with, as
    // a browser would otherwise keep the first cookie.
    EXPECT_EQ(logout.header("Set-Cookie"),
              "pitchwell_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
    EXPECT_FALSE(http.session_cookie());
    // Sends the old token by hand. A server that only told the browser to forget it would still
    // answer as logged in.
    EXPECT_EQ(other.get("/api/auth/session", {{"Cookie", "pitchwell_session=" + match[1].str()}})
                  .json()["loggedIn"],
              false)
        << "the ended session is gone on the server too";
}

// A page on another port of this host plants a session cookie of its own: the request that
// brings it beside the user's is logged out, and both are removed on each path a planted one
// may carry; a log-in then opens a session the browser keeps (its cookie set after the removals).
TEST_F(GuardsTest, SeveralSessionCookiesAreNoSessionAndAreRemoved) {
    HttpClient user = client();
    ASSERT_EQ(
        user.post("/api/auth/register", {{"username", "planted"}, {"password", "pw-1"}}).status,
        201);
    HttpClient attacker = client();
    ASSERT_EQ(attacker.post("/api/auth/register", {{"username", "attacker"}, {"password", "pw-2"}})
                  .status,
              201);
    // The cookie of the other account stands first, so a server that took the first one would act
    // for the wrong user, and one that took the last would hide the conflict.
    const std::string both = "pitchwell_session=" + *attacker.session_cookie() +
                             "; pitchwell_session=" + *user.session_cookie();
    // Browsers keep cookies of one name but different paths apart, so each path needs its own
    // removal. The order is checked as well.
    const std::vector<std::string> removals = {
        "pitchwell_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0",
        "pitchwell_session=; HttpOnly; SameSite=Strict; Path=/api; Max-Age=0"};
    // One answer may carry several Set-Cookie lines, so they are gathered from the header list in
    // the order they came.
    const auto set_cookies = [](const HttpResponse& response) {
        std::vector<std::string> values;
        for (const auto& [name, value] : response.headers) {
            if (name == "Set-Cookie") values.push_back(value);
        }
        return values;
    };

    HttpClient browser = client();
    browser.set_session_cookie(std::nullopt);
    // The status of the session is still answered, as logged out, while an operation that needs a
    // user gives 401. Both answers bring the removals.
    const auto session = browser.get("/api/auth/session", {{"Cookie", both}});
    EXPECT_EQ(session.json(), (nlohmann::json{{"loggedIn", false}, {"username", nullptr}}));
    EXPECT_EQ(set_cookies(session), removals);
    const auto settings = browser.get("/api/settings", {{"Cookie", both}});
    EXPECT_EQ(settings.status, 401);
    EXPECT_EQ(set_cookies(settings), removals);

    const auto login = browser.post(
        "/api/auth/login", {{"username", "planted"}, {"password", "pw-1"}}, {{"Cookie", both}});
    ASSERT_EQ(login.status, 200);
    const auto after_login = set_cookies(login);
    // Stops the test on a wrong count, since the lines below index up to the third value.
    ASSERT_EQ(after_login.size(), 3u);
    // Browsers apply these lines in order. A removal for Path=/ after the new cookie would delete
    // the session just opened.
    EXPECT_EQ(std::vector<std::string>(after_login.begin(), after_login.begin() + 2), removals);
    EXPECT_EQ(after_login[2].rfind("pitchwell_session=", 0), 0u);
    EXPECT_NE(after_login[2].find("; Path=/; Max-Age=2592000"), std::string::npos);

    // With two sessions named the logout can choose neither, so it only clears the cookies. The
    // two clients then show, each with its own cookie, that both sessions live on.
    const auto logout =
        browser.post("/api/auth/logout", nlohmann::json::object(), {{"Cookie", both}});
    EXPECT_EQ(set_cookies(logout), removals);
    // Neither session was ended by a request that could not say whose it was.
    EXPECT_EQ(user.get("/api/auth/session").json()["loggedIn"], true);
    EXPECT_EQ(attacker.get("/api/auth/session").json()["loggedIn"], true);
}

}  // namespace
