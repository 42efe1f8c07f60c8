// The HTTP layer's pure rules, case by case: which request paths name a file, which Host, Origin
// and Content-Type values pass, and how the session cookie is read and written.

#include <gtest/gtest.h>

#include "http/guards.h"
#include "http/pacing.h"
#include "http/page_policy.h"
#include "http/session_cookie.h"
#include "http/static_files.h"

using namespace pitchwell::http;

namespace {

// The rows expect escapes to be decoded before the segments are judged, so "/%2e%2e/x" is refused
// just like "/../x", and "%2F" separates segments like a plain slash.
TEST(RelativeFilePathTest, MapsRequestPathsInsideTheDirectoryOnly) {
    struct Case {
        const char* path;
        std::optional<std::string> expected;  // nullopt: refused
    };
    // "/" is accepted and gives an empty path, which differs from a refusal. Refused are "." and
    // ".." segments, empty segments, an encoded NUL or backslash, broken escapes, and targets that
    // do not start with a slash.
    const Case cases[] = {
        {"/", ""},
        {"/index.html", "index.html"},
        {"/assets/index-9p2ZXPoB.js", "assets/index-9p2ZXPoB.js"},
        {"/assets/", "assets"},
        {"/icons/icon%20192.png", "icons/icon 192.png"},
        {"/a%2Fb", "a/b"},
        {"/..", std::nullopt},
        {"/../x", std::nullopt},
        {"/a/../../x", std::nullopt},
        {"/a/./b", std::nullopt},
        {"/%2e%2e/x", std::nullopt},
        {"/%2E%2e%2Fx", std::nullopt},
        {"/a%2F..%2F..%2Fx", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/%2Fetc/passwd", std::nullopt},
        {"/a//b", std::nullopt},
        {"/a%00b", std::nullopt},
        {"/a%5C..%5Cx", std::nullopt},
        {"/%", std::nullopt},
        {"/%2", std::nullopt},
        {"/%g0", std::nullopt},
        {"", std::nullopt},
        {"index.html", std::nullopt},
        {"http://127.0.0.1/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = relative_file_path(c.path);
        // Has to be an ASSERT: it leaves the test on a mismatch, so the dereference of c.expected
        // below cannot hit an empty optional. The trace above names the path, since this check
        // alone would print just two booleans.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(result->string(), *c.expected);
            // An absolute std::filesystem path replaces the directory it is joined to, so a result
            // has to be relative to stay inside.
            EXPECT_TRUE(result->is_relative());
        }
    }
}

TEST(NamesAFileTest, TheLastSegmentCarriesAFileType) {
    // A dot counts only in the last segment and only with something after it: "/v1.2/lessons" and
    // "/trailing." are no files, while "/.env" is one although nothing precedes its dot.
    const std::pair<const char*, bool> cases[] = {
        {"/favicon.ico", true},
        {"/assets/index-9p2ZXPoB.js", true},
        {"/.env", true},
        {"/a/b/report.tar.gz", true},
        {"/", false},
        {"/your-progress", false},
        {"/v1.2/lessons", false},
        {"/assets/", false},
        {"/trailing.", false},
        {"", false},
    };
    for (const auto& [path, file] : cases) EXPECT_EQ(names_a_file(path), file) << path;
}

// Uniqueness holds per object: the same name may return in a nested object or in a sibling.
// nlohmann::json::parse on its own accepts a repeated name, so this rule has to come from
// parse_json_body.
TEST(GuardRulesTest, JsonBodiesNameEachMemberOnce) {
    // A leading byte order mark is tolerated, but alone it is no value. Trailing space passes,
    // whereas a second value after the first does not.
    const std::pair<const char*, bool> cases[] = {
        {"{\"a\":1,\"b\":2}", true},
        {"\xef\xbb\xbf{\"a\":1}", true},
        {"[{\"a\":1},{\"a\":2}]", true},
        {"{\"a\":{\"a\":{\"a\":1}},\"b\":[{\"a\":1}]}", true},
        {"{\"a\":1,\"b\":{},\"c\":3} ", true},
        {"{\"a\":1,\"a\":1}", false},
        {"{\"a\":1,\"b\":{\"c\":1},\"a\":2}", false},
        {"[{\"a\":{\"x\":1,\"x\":2}}]", false},
        {"{\"a\":1,\"\\u0061\":2}", false},  // the same name, escaped
        {"\xef\xbb\xbf", false},
        {"{} {}", false},
        {"", false},
    };
    for (const auto& [body, accepted] : cases) {
        EXPECT_EQ(parse_json_body(body).has_value(), accepted) << body;
    }
    // Checks the value as well as the acceptance: the byte order mark must leave no trace in the
    // result.
    EXPECT_EQ(parse_json_body("\xef\xbb\xbf{\"a\":[1]}"), nlohmann::json::parse(R"({"a":[1]})"));
}

// Nested `count` deep: `open` that many times, a value, then `close` as many.
std::string nested(std::size_t count, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < count; ++i) text += close;
    return text;
}

TEST(GuardRulesTest, JsonBodiesNestAtMost64Deep) {
    // Arrays and objects share one count, and the innermost 1 adds no level. The mixed unit opens
    // two levels, so 32 repeats make 64 and pass, while 33 make 66 and fail.
    const std::pair<std::string, bool> cases[] = {
        {nested(64, "[", "]"), true},
        {nested(65, "[", "]"), false},
        {nested(64, "{\"a\":", "}"), true},
        {nested(65, "{\"a\":", "}"), false},
        {nested(32, "[{\"a\":", "}]"), true},
        {nested(33, "[{\"a\":", "}]"), false},
        // The shapes that once overflowed the stack.
        {nested(131812, "[", "]"), false},
        {nested(58230, "{\"a\":", "}"), false},
    };
    for (const auto& [body, accepted] : cases) {
        // The longest body here has several hundred thousand characters, so a failure message
        // shows just its beginning.
        EXPECT_EQ(parse_json_body(body).has_value(), accepted) << body.substr(0, 80);
    }
}

// Whatever extra checks parse_json_body makes, accepted input must give the same value as the
// library's own parse. 18446744073709551615 is the largest unsigned 64-bit integer and would lose
// digits if read as a double.
TEST(GuardRulesTest, JsonBodiesAreTheValueTheyWrite) {
    for (const char* text :
         {R"({"a":[1,-2,3.5,"x",true,false,null,{"b":{}}],"c":[[],[{}]],"d":"\u00e9"})",
          R"([{"a":1},{"a":2},[{"a":[{"a":3}]}]])", R"("text")", "18446744073709551615", "[]"}) {
        EXPECT_EQ(parse_json_body(text), nlohmann::json::parse(text)) << text;
    }
}

// The import's largest body as a list of empty objects (three and a half million): read whole,
// and a name given twice in its last object still refused.
TEST(GuardRulesTest, ATenMebibyteListOfObjectsIsReadWhole) {
    // "[{}" and each ",{}" take 3 bytes, so 3495253 objects make 10485759 bytes; the closing
    // bracket brings the body to exactly 10 MiB.
    constexpr std::size_t kObjects = 10 * 1024 * 1024 / 3;
    std::string body = "[{}";
    for (std::size_t i = 1; i < kObjects; ++i) body += ",{}";
    const auto parsed = parse_json_body(body + "]");
    // Stops here on a refusal, because the next lines dereference the result.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->size(), kObjects);
    EXPECT_EQ(parsed->back(), nlohmann::json::object());
    EXPECT_FALSE(parse_json_body(body + R"(,{"a":1,"a":2}])").has_value());
}

TEST(GuardRulesTest, PageNavigationsByFetchModeOrAcceptedType) {
    // A fetch mode of "navigate" is enough in any letter case, whatever Accept says. With an empty
    // mode, Accept has to list text/html itself: wildcards do not count, and a quality of 0, also
    // written 0.00, means the type is not acceptable.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"navigate", "", true},
        {"Navigate", "*/*", true},
        {"", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", true},
        {"", "application/xhtml+xml, TEXT/HTML ;level=1", true},
        {"", "text/html;q=0.5", true},
        {"", "text/html;q=0", false},
        {"", "text/html; q=0.00", false},
        {"", "*/*", false},
        {"", "text/*", false},
        {"", "text/htmlx", false},
        {"", "", false},
        {"no-cors", "*/*", false},
        {"cors", "application/json", false},
    };
    for (const auto& [mode, accept, page] : cases) {
        EXPECT_EQ(is_page_navigation(mode, accept), page) << mode << " / " << accept;
    }
}

TEST(PagePolicyTest, FindsEveryInlineScriptAndOnlyThose) {
    using Scripts = std::vector<std::string_view>;
    // A script is inline when it has no src attribute; data-src, or "src" as the value of another
    // attribute, does not count. A '>' inside quotes does not end the tag. Whitespace is kept as
    // written because a policy hash covers the exact text, and an empty script still yields an
    // entry.
    const std::pair<const char*, Scripts> cases[] = {
        {"<head><script>a()</script></head>", {"a()"}},
        {"<script>\n  a();\n</script><script type=\"module\">b()</script>", {"\n  a();\n", "b()"}},
        {"<SCRIPT>a()</Script >", {"a()"}},
        {"<script src=\"/x.js\"></script><script type=module crossorigin src=/y.js></script>", {}},
        {"<script data-src=\"x\">a()</script>", {"a()"}},
        {"<script data-x=\"a>b\" id='src'>c()</script>", {"c()"}},
        {"<script></script>", {""}},
        {"<!-- <script>old()</script> --><script>a()</script>", {"a()"}},
        {"<scripts>no</scripts><noscript>no</noscript>", {}},
        {"<script>unclosed()", {}},
        {"", {}},
    };
    for (const auto& [html, scripts] : cases) EXPECT_EQ(inline_scripts(html), scripts) << html;
}

TEST(PagePolicyTest, AllowsOwnOriginAndTheInlineScriptsByHash) {
    EXPECT_EQ(sha256_source("alert('Hello, world.');"),
              "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
    // The two identical inline scripts need one hash between them, and /a.js needs none because
    // 'self' covers it.
    const std::string policy = page_security_policy(
        "<script>alert('Hello, world.');</script><script src=\"/a.js\"></script>"
        "<script>alert('Hello, world.');</script>");  // one source for both
    EXPECT_EQ(policy,
              "default-src 'self'; script-src 'self' "
              "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='; style-src 'self'; "
              "img-src 'self' data: blob:; font-src 'self'; connect-src 'self'; worker-src "
              "'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; form-action "
              "'self'; frame-ancestors 'none'");
    // The semicolon in the searched text matters: it shows that script-src ends right after
    // 'self', with no hash following.
    EXPECT_NE(page_security_policy("<p>no script</p>").find("script-src 'self';"),
              std::string::npos);
}

// Times are passed in, so the test runs through 45 seconds without sleeping. The calls build on
// each other and their order cannot change.
TEST(PacingTest, ARepeatedProblemIsWrittenOncePerIntervalWithItsCount) {
    using std::chrono::seconds;
    RepeatedProblem problem("refused", seconds(10));
    const SteadyTime start{};
    EXPECT_EQ(problem.occurred(start), "refused");
    // Nothing is held back yet, so there is nothing to write later; due() gets a time once an
    // occurrence has been suppressed.
    EXPECT_EQ(problem.due(), std::nullopt);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(problem.occurred(start + seconds(i)), std::nullopt);
    EXPECT_EQ(problem.due(), start + seconds(10));
    EXPECT_EQ(problem.flush(start + seconds(9)), std::nullopt);
    // The three held back at 1, 2 and 3 s go out once the interval that began at 0 is over. This
    // write starts a new interval at 10 s.
    EXPECT_EQ(problem.flush(start + seconds(10)), "refused (3 times in the last 10 s)");
    EXPECT_EQ(problem.due(), std::nullopt);
    // Counted ones not yet written go out with the next occurrence once the interval is over.
    EXPECT_EQ(problem.occurred(start + seconds(15)), std::nullopt);
    // The count takes in the one held back at 15 s and this one. The span runs from the last
    // write: 31 - 10 = 21 s.
    EXPECT_EQ(problem.occurred(start + seconds(31)), "refused (2 times in the last 21 s)");
    // 14 s have passed since the write at 31 s and none were held back, so the plain text returns
    // without a count.
    EXPECT_EQ(problem.occurred(start + seconds(45)), "refused");
}

TEST(PacingTest, BackoffDoublesToItsCapAndStartsOverAfterASuccess) {
    using std::chrono::milliseconds;
    Backoff backoff(milliseconds(10), milliseconds(1000));
    EXPECT_FALSE(backoff.failing());
    // Each failed() call advances the state, so the list is a sequence and not a set of separate
    // cases. After 640 the doubling would give 1280, which the cap cuts to 1000.
    for (const int pause : {10, 20, 40, 80, 160, 320, 640, 1000, 1000}) {
        EXPECT_EQ(backoff.failed(), milliseconds(pause));
        EXPECT_TRUE(backoff.failing());
    }
    // Returns how many failures came before it, nine in the loop above, and resets the pause to
    // its first value.
    EXPECT_EQ(backoff.succeeded(), 9u);
    EXPECT_FALSE(backoff.failing());
    EXPECT_EQ(backoff.failed(), milliseconds(10));
}

TEST(GuardRulesTest, HostHeaderNamesThisServerOnly) {
    const auto allowed = allowed_hosts("127.0.0.1", 8787);
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:8787", true},     {"localhost:8787", true},
        {"LOCALHOST:8787", true},     {"[::1]:8787", true},
        {"127.0.0.1:8788", false},    {"127.0.0.1", false},
        {"localhost", false},         {"", false},
        {"evil.example:8787", false}, {"127.0.0.1:87870", false},
        {" 127.0.0.1:8787", false},
    };
    for (const auto& [host, ok] : cases) {
        EXPECT_EQ(host_allowed(host, allowed), ok) << host;
    }
    // The address the server was told to listen on names it too.
    EXPECT_TRUE(host_allowed("127.0.0.2:9000", allowed_hosts("127.0.0.2", 9000)));
    // The listening address is given bare, while a Host header writes IPv6 in brackets, so the two
    // forms have to be matched up.
    EXPECT_TRUE(host_allowed("[::1]:9000", allowed_hosts("::1", 9000)));
    EXPECT_FALSE(host_allowed("127.0.0.2:9000", allowed_hosts("127.0.0.1", 9000)));
}

TEST(GuardRulesTest, OriginMustMatchTheHostExactly) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"http://127.0.0.1:8787", "127.0.0.1:8787", true},
        {"HTTP://LocalHost:8787", "localhost:8787", true},
        {"http://localhost:8787", "127.0.0.1:8787", false},
        {"https://127.0.0.1:8787", "127.0.0.1:8787", false},
        {"http://127.0.0.1:8787/", "127.0.0.1:8787", false},
        {"http://127.0.0.1", "127.0.0.1:8787", false},
        {"null", "127.0.0.1:8787", false},
        {"", "127.0.0.1:8787", false},
    };
    for (const auto& [origin, host, ok] : cases) {
        EXPECT_EQ(origin_allowed(origin, host), ok) << origin << " / " << host;
    }
}

// HTML forms cannot send application/json, and a cross-origin script needs a preflight for it, so
// the type must match as a whole. Only the part before the first ';' counts, which is why the
// multipart row fails.
TEST(GuardRulesTest, JsonContentTypeWithOrWithoutParameters) {
    const std::pair<const char*, bool> cases[] = {
        {"application/json", true},
        {"Application/JSON", true},
        {"application/json; charset=utf-8", true},
        {" application/json ;charset=UTF-8", true},
        {"", false},
        {"text/plain", false},
        {"application/json-patch+json", false},
        {"application/jsonp", false},
        {"multipart/form-data; boundary=application/json", false},
    };
    for (const auto& [type, ok] : cases) {
        EXPECT_EQ(is_json_content_type(type), ok) << type;
    }
}

TEST(SessionCookieTest, ReadsTheSessionAmongOtherCookies) {
    // The name must match in full and ends at the first '=', so "other=pitchwell_session=abc" is a
    // cookie called other. Quotes around a value are removed, and an empty value is no session.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"pitchwell_session=abc", "abc"},
        {"theme=dark; pitchwell_session=abc; lang=it", "abc"},
        {"theme=dark;pitchwell_session=abc", "abc"},
        {"pitchwell_session=\"abc\"", "abc"},
        {"pitchwell_session=", std::nullopt},
        {"pitchwell_sessionx=abc", std::nullopt},
        {"xpitchwell_session=abc", std::nullopt},
        {"other=pitchwell_session=abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, token] : cases) {
        EXPECT_EQ(session_cookies_from({header}), (SessionCookies{token, false})) << header;
    }
}

// Another local page (any port of this host) can plant a session cookie of its own beside the
// user's: with two, neither is trusted, in one Cookie header or in several.
TEST(SessionCookieTest, SeveralSessionCookiesAreNoSession) {
    // Cookies are counted by name, whatever their values: two equal ones still make two, and so
    // does an empty one beside a filled one.
    const std::vector<std::vector<std::string_view>> cases = {
        {"pitchwell_session=first; pitchwell_session=second"},
        {"pitchwell_session=same; pitchwell_session=same"},
        {"pitchwell_session=; theme=dark; pitchwell_session=mine"},
        {"pitchwell_session=first", "pitchwell_session=second"},
        {"theme=dark", "lang=it; pitchwell_session=a", "pitchwell_session=b"},
    };
    for (const auto& headers : cases) {
        EXPECT_EQ(session_cookies_from(headers), (SessionCookies{std::nullopt, true}))
            << headers.front();
    }
    // Several Cookie headers are fine as long as the session appears in just one of them.
    EXPECT_EQ(session_cookies_from({"theme=dark", "pitchwell_session=mine"}),
              (SessionCookies{"mine", false}));
}

TEST(SessionCookieTest, WritesAThirtyDayStrictCookieAndItsRemoval) {
    // Thirty days are 30 * 86400 = 2592000 seconds.
    EXPECT_EQ(session_cookie("t0k"),
              "pitchwell_session=t0k; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000");
    EXPECT_EQ(cleared_session_cookie(),
              "pitchwell_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
    // Browsers keep cookies of one name apart by path, so clearing "/" leaves a cookie set for
    // "/api" in place; each path needs a removal of its own.
    EXPECT_EQ(cleared_session_cookies_on_every_path(),
              (std::vector<std::string>{
                  "pitchwell_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0",
                  "pitchwell_session=; HttpOnly; SameSite=Strict; Path=/api; Max-Age=0"}));
}

}  // namespace
