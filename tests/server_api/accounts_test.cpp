// Accounts, login sessions, settings, log-in throttling and routing.

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "api/login_throttle.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

using Cookie = ApiResponse::Cookie;

// Sends requests to the API through the fixture's call() and checks status, body and what becomes
// of the session cookie. Time is the fixture's now, which tests move forward by hand, so 30 days
// or a cooling period pass at once; waits collects the pauses log-ins were given. Where an answer
// cannot show what was stored, a test opens the database file itself. The last three tests drive
// LoginThrottle alone, passing it the time with each call.
json credentials(std::string_view name, std::string_view password) {
    return {{"username", name}, {"password", password}};
}

class AccountTest : public ApiTest {
  protected:
    // Asking for the session answers 200 whether or not anyone is logged in, and leaves the cookie
    // alone; the body alone tells the difference. Pass nullopt for a request without a cookie.
    json session_of(const std::optional<std::string>& token) {
        const auto response = call("GET", "/api/auth/session", nullptr, token);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.cookie, Cookie::Keep);
        return response.body;
    }
    // Sends no session token, so it opens a further session and replaces none.
    Answer login(std::string_view name, std::string_view password) {
        return call("POST", "/api/auth/login", credentials(name, password));
    }
};

const json kLoggedOut = {{"loggedIn", false}, {"username", nullptr}};

// The spaces around the name must survive, as names are not trimmed.
TEST_F(AccountTest, RegisteringOpensASessionForTheNameAsTyped) {
    const auto response =
        call("POST", "/api/auth/register", credentials(" Ann Lee ", "correct horse"));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.cookie, Cookie::Set);
    // 256 bits at 6 bits a character make 42.67, hence 43 characters without padding.
    EXPECT_EQ(response.session_token.size(), 43u);  // 32 bytes in base64url
    EXPECT_EQ(session_of(response.session_token),
              json({{"loggedIn", true}, {"username", " Ann Lee "}}));
    // A new account has settings before it ever stored some.
    EXPECT_EQ(call("GET", "/api/settings", nullptr, response.session_token).body,
              json::parse(R"({"defaultLevel": 1, "iterationsPerLevel": 10,
                  "responseTimeSeconds": 10, "noteNomenclature": "latin", "dailyGoal": 20})"));
}

TEST_F(AccountTest, SessionWithoutOrWithAnUnknownTokenIsLoggedOut) {
    EXPECT_EQ(session_of(std::nullopt), kLoggedOut);
    EXPECT_EQ(session_of("not-a-token"), kLoggedOut);
}

TEST_F(AccountTest, RegistrationIsRefusedForBadOrTakenNames) {
    register_user("Ann");
    struct Case {
        json body;
        int status;
        const char* error;
    };
    // Each is one past its limit. LimitsCountCharactersAndBytes takes the accepted side, 64
    // characters and 1024 bytes.
    const std::string name_of_65(65, 'a');
    const std::string password_of_1025(1025, 'p');
    // A username of the wrong JSON type counts as missing. U+0085 and U+2028 lie outside ASCII, so
    // a check of single bytes below 32 would let them through. The last case differs from the
    // registered Ann in case only.
    for (const auto& c : {
             Case{credentials("", "pw"), 400, "Username is required"},
             Case{json{{"password", "pw"}}, 400, "Username is required"},
             Case{json{{"username", 7}, {"password", "pw"}}, 400, "Username is required"},
             Case{credentials("bob", ""), 400, "Password is required"},
             Case{credentials(name_of_65, "pw"), 400, "Username must be at most 64 characters"},
             Case{credentials("bo\tb", "pw"), 400, "Username must not contain control characters"},
             Case{credentials("bo\u0085b", "pw"), 400,
                  "Username must not contain control characters"},
             Case{credentials("bo\u2028b", "pw"), 400,
                  "Username must not contain control characters"},
             Case{credentials("bob", password_of_1025), 400, "Password must be at most 1024 bytes"},
             Case{credentials("aNN", "pw"), 409, "Username already taken"},
         }) {
        const auto response = call("POST", "/api/auth/register", c.body);
        EXPECT_EQ(response.status, c.status) << c.body.dump();
        EXPECT_EQ(response.body, json({{"error", c.error}})) << c.body.dump();
        EXPECT_EQ(response.cookie, Cookie::Keep);
    }
    // Nothing of the refused ones was created.
    EXPECT_EQ(login("bob", "pw").status, 401);
}

// Names that look like another: characters that draw nothing, letters of the scripts that are
// taken for one another, and the other form of a name. Each would be a second account passing
// for the first.
TEST_F(AccountTest, NamesThatLookLikeAnotherAreRefused) {
    register_user("ann");
    register_user("Jos\u00e9");  // é composed
    const std::string invisible =
        "Username must not contain invisible characters (such as zero-width spaces, byte-order "
        "marks or direction marks)";
    const std::string mixed =
        "Username must not mix Latin, Greek and Cyrillic letters, which look alike";
    // The names can look the same in a failure message, so what tells the cases apart.
    const struct {
        const char* what;
        const char* name;
        int status;
        std::string error;
    } cases[] = {
        {"zero-width space", "ann\u200b", 400, invisible},
        {"byte-order mark", "\ufeffann", 400, invisible},
        {"right-to-left override", "ann\u202e", 400, invisible},
        {"zero-width joiner", "a\u200dnn", 400, invisible},
        {"soft hyphen", "an\u00adn", 400, invisible},
        {"Hangul filler, a letter that draws nothing", "ann\u3164", 400, invisible},
        {"variation selector", "an\ufe0fn", 400, invisible},
        {"Cyrillic a", "\u0430nn", 400, mixed},
        {"Greek omicron", "\u03bfscar", 400, mixed},
        {"Cyrillic and Greek", "\u0430\u03b1", 400, mixed},
        {"the other form of a name", "Jose\u0301", 409, "Username already taken"},
        {"the other form, another ASCII case", "jOSe\u0301", 409, "Username already taken"},
    };
    for (const auto& c : cases) {
        const auto response = call("POST", "/api/auth/register", credentials(c.name, "pw"));
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.body, json({{"error", c.error}})) << c.what;
    }
    // Names of one script, or of scripts that are not taken for one another, are welcome.
    for (const char* name :
         {"\u0395\u03bb\u03ad\u03bd\u03b7", "\u0418\u0432\u0430\u043d", "Zo\u00eb Ann-Marie 2",
          "\u5c71\u7530\u30bf\u30ed\u30a6", "ann \u674e", "JOS\u00c9"}) {
        // Japanese scripts mix, and Latin goes with Han. JOSÉ is accepted beside the José
        // registered above because only ASCII letters are compared without case: É and é stay
        // different.
        EXPECT_EQ(call("POST", "/api/auth/register", credentials(name, "pw")).status, 201) << name;
    }
}

// A name is kept in NFC, whichever form was typed, and logs in under either.
TEST_F(AccountTest, ANameTypedDecomposedIsKeptComposed) {
    // The name is sent as e followed by U+0301, the combining accent, and comes back with the
    // single character U+00E9.
    const auto registered = call("POST", "/api/auth/register", credentials("Rene\u0301e", "pw"));
    EXPECT_EQ(registered.status, 201);
    EXPECT_EQ(registered.body["username"], "Ren\u00e9e");
    // The last spelling changes the case of the ASCII letters only; an É in place of the é would
    // be another name.
    for (const char* typed : {"Rene\u0301e", "Ren\u00e9e", "rEN\u00e9E"}) {
        const auto response = login(typed, "pw");
        EXPECT_EQ(response.status, 200) << typed;
        EXPECT_EQ(response.body["username"], "Ren\u00e9e") << typed;
    }
}

// Renames an account directly in the database file, since registering composes a name and so
// cannot produce these rows.
class StoredNamesTest : public AccountTest {
  protected:
    // Names as accounts made before names were kept in NFC may hold them.
    void store_name_as(std::string_view registered, std::string_view stored) {
        sqlite3* db = nullptr;
        // ASSERT_ macros return from the function they stand in, which therefore has to return
        // void.
        ASSERT_EQ(sqlite3_open((dir.path() / "pitchwell.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE users SET username = ?2 WHERE username = ?1", -1, &update,
                           nullptr);
        // The length is given in bytes because a string_view need not end in a NUL.
        // SQLITE_TRANSIENT makes SQLite take its own copy.
        sqlite3_bind_text(update, 1, registered.data(), int(registered.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, stored.data(), int(stored.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        // An UPDATE that matches no row still ends in SQLITE_DONE, so a mistyped name would go
        // unnoticed without this count.
        EXPECT_EQ(sqlite3_changes(db), 1);
        // The statement goes first, as sqlite3_close refuses to close a connection that still has
        // one.
        sqlite3_finalize(update);
        sqlite3_close(db);
    }
};

TEST_F(StoredNamesTest, AnOldAccountStoredDecomposedLogsInUnderEitherForm) {
    // Registered under a plain ASCII name first, then renamed to the decomposed form.
    register_user("old", "pw");
    store_name_as("old", "Jose\u0301");
    for (const char* typed : {"Jos\u00e9", "Jose\u0301", "JOSe\u0301"}) {
        const auto response = login(typed, "pw");
        EXPECT_EQ(response.status, 200) << typed;
        EXPECT_EQ(response.body["username"], "Jose\u0301") << typed;  // as it is stored
    }
    // The old row also blocks registration in the composed form, with its ASCII letters in another
    // case, or a second José could appear beside it.
    EXPECT_EQ(call("POST", "/api/auth/register", credentials("jos\u00e9", "pw")).status, 409);
}

// Two old accounts whose names differ only in their form keep them; each logs in by its own.
TEST_F(StoredNamesTest, OldAccountsThatCollideKeepTheirNames) {
    // The passwords differ so that each log-in shows which of the two accounts it reached.
    register_user("Jos\u00e9", "composed");
    register_user("other", "decomposed");
    store_name_as("other", "Jose\u0301");
    EXPECT_EQ(login("Jos\u00e9", "composed").body["username"], "Jos\u00e9");
    EXPECT_EQ(login("Jose\u0301", "decomposed").body["username"], "Jose\u0301");
    // The exact stored form wins, and a wrong password there must not fall through to the account
    // with the other form.
    EXPECT_EQ(login("Jos\u00e9", "decomposed").status, 401);
    EXPECT_EQ(login("Jose\u0301", "composed").status, 401);
}

TEST_F(AccountTest, LimitsCountCharactersAndBytes) {
    std::string name;
    // A limit that counted bytes would refuse this name at 128, twice the 64 allowed.
    for (int i = 0; i < 64; ++i) name += "é";  // 64 characters, 128 bytes
    const std::string password(1024, 'p');
    EXPECT_EQ(call("POST", "/api/auth/register", credentials(name, password)).status, 201);
    // Log-in has to accept whatever registration accepts, right up to both limits.
    EXPECT_EQ(login(name, password).status, 200);
}

TEST_F(AccountTest, LoginIgnoresTheCaseOfTheNameAndAnswersWithTheNameAsRegistered) {
    register_user("Ann", "pw");
    const auto response = login("ANN", "pw");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.cookie, Cookie::Set);
    // The session was opened by typing ANN, yet it carries the stored spelling.
    EXPECT_EQ(session_of(response.session_token)["username"], "Ann");
}

TEST_F(AccountTest, WrongPasswordAndUnknownUserGetTheSameAnswer) {
    register_user("ann", "pw");
    // The first password is wrong only in its case, the second name has no account. One answer for
    // both keeps it from telling which names exist.
    for (const auto& body : {credentials("ann", "PW"), credentials("nobody", "pw")}) {
        const auto response = call("POST", "/api/auth/login", body);
        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(response.body, json({{"error", "Invalid username or password"}}));
        EXPECT_EQ(response.cookie, Cookie::Keep);
    }
    // An empty password is a malformed request, so it gets 400 and its own message instead of 401.
    const auto empty = call("POST", "/api/auth/login", credentials("ann", ""));
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.body, json({{"error", "Username and password are required"}}));
}

TEST_F(AccountTest, LogoutEndsTheSessionOnTheServer) {
    const std::string token = register_user("ann");
    const auto response = call("POST", "/api/auth/logout", nullptr, token);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, json::object());
    EXPECT_EQ(response.cookie, Cookie::Clear);
    // The old token is sent again after log-out. Clearing the cookie alone would leave it working;
    // the session itself must be gone.
    EXPECT_EQ(session_of(token), kLoggedOut);
    EXPECT_EQ(call("GET", "/api/results", nullptr, token).status, 401);

    // Logging out without a session succeeds too, so repeating it does no harm and a stale cookie
    // is still cleared.
    const auto nobody = call("POST", "/api/auth/logout");
    EXPECT_EQ(nobody.status, 200);
    EXPECT_EQ(nobody.cookie, Cookie::Clear);
}

TEST_F(AccountTest, LoggingInAgainReplacesTheSessionTheRequestCameWith) {
    const std::string first = register_user("ann", "pw");
    // The request carries the first token along, which is what ends that session. A log-in without
    // a token leaves earlier sessions alone.
    const auto again =
        call("POST", "/api/auth/login", credentials("ann", "pw"), std::optional(first));
    EXPECT_EQ(again.status, 200);
    EXPECT_NE(again.session_token, first);
    EXPECT_EQ(session_of(first), kLoggedOut);
    EXPECT_EQ(session_of(again.session_token)["loggedIn"], true);
}

TEST_F(AccountTest, SessionsEndAfter30DaysAndAreThenPruned) {
    const std::string token = register_user("ann", "pw");
    // A second session, so that two expired rows wait to be pruned later.
    login("ann", "pw");
    now += std::chrono::days(30) - std::chrono::seconds(1);
    // One second before the end the session still holds. Using it here must not prolong it, as the
    // next check, at exactly 30 days, finds it ended.
    EXPECT_EQ(session_of(token)["loggedIn"], true);
    now += std::chrono::seconds(1);
    EXPECT_EQ(session_of(token), kLoggedOut);

    // By the end of this log-in both expired rows must be gone and its own added, which makes the
    // count 1.
    login("ann", "pw");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "pitchwell.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sessions", -1, &count, nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 1);  // only the new one is left
    sqlite3_finalize(count);
    sqlite3_close(db);
}

TEST_F(AccountTest, TheDatabaseKeepsNeitherTokenNorPassword) {
    const std::string token = register_user("ann", "a memorable password");
    api.reset();  // closes the database, folding the write-ahead log into the file
    std::ifstream file(dir.path() / "pitchwell.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Shows that the bytes read really hold the account. On an empty or wrong file the two
    // searches below would pass without proving anything.
    EXPECT_NE(bytes.find("ann"), std::string::npos);
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(bytes.find("a memorable password"), std::string::npos);
}

TEST_F(AccountTest, OperationsOfALoggedInUserNeedASession) {
    for (const auto& [method, path] :
         std::initializer_list<std::pair<const char*, const char*>>{{"GET", "/api/settings"},
                                                                    {"PUT", "/api/settings"},
                                                                    {"GET", "/api/results"},
                                                                    {"POST", "/api/results"}}) {
        // The same body goes to each operation, reads included; the missing session alone must
        // decide the answer.
        const auto response = call(method, path, answer(), std::nullopt);
        EXPECT_EQ(response.status, 401) << method << ' ' << path;
        EXPECT_EQ(response.body, json({{"error", "Not logged in"}}));
    }
}

TEST_F(AccountTest, SettingsAreStoredAndAnswered) {
    const std::string token = register_user("ann");
    // The unknown field ignored must be dropped without an error, so it is absent from the
    // expected answer.
    const json settings = {{"defaultLevel", 5},        {"iterationsPerLevel", 100},
                           {"responseTimeSeconds", 3}, {"noteNomenclature", "latinMono"},
                           {"dailyGoal", 500},         {"ignored", 1}};
    json stored = {{"defaultLevel", 5},
                   {"iterationsPerLevel", 100},
                   {"responseTimeSeconds", 3},
                   {"noteNomenclature", "latinMono"},
                   {"dailyGoal", 500}};
    const auto response = call("PUT", "/api/settings", settings, token);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, stored);
    // Opening the API anew shows that the settings, and the session behind the token, live in the
    // database and not in memory.
    api = open();
    EXPECT_EQ(call("GET", "/api/settings", nullptr, token).body, stored);
    // A client that predates the daily goal keeps it as it was; 0 turns it off.
    json older = settings;
    older.erase("dailyGoal");
    older["defaultLevel"] = 2;
    stored["defaultLevel"] = 2;
    // Only the level changes: with dailyGoal left out, the stored 500 stays and appears in the
    // answer.
    EXPECT_EQ(call("PUT", "/api/settings", older, token).body, stored);
    older["dailyGoal"] = 0;
    EXPECT_EQ(call("PUT", "/api/settings", older, token).body["dailyGoal"], 0);
    // Another user's settings stay as they were.
    EXPECT_EQ(call("GET", "/api/settings", nullptr, register_user("bob")).body["defaultLevel"], 1);
}

TEST_F(AccountTest, UnknownPathsAndMethodsAreRefusedWithJson) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* error;
    };
    // A trailing slash makes another path, hence 404, while a known path with the wrong method
    // gives 405. No token is sent, so DELETE on /api/results also shows that the method is judged
    // before the session.
    for (const auto& c : {Case{"GET", "/api/nothing", 404, "Not found"},
                          Case{"GET", "/api/results/", 404, "Not found"},
                          Case{"DELETE", "/api/results", 405, "Method not allowed"},
                          Case{"GET", "/api/auth/login", 405, "Method not allowed"},
                          Case{"POST", "/api/auth/session", 405, "Method not allowed"}}) {
        const auto response = call(c.method, c.path);
        EXPECT_EQ(response.status, c.status) << c.method << ' ' << c.path;
        EXPECT_EQ(response.body, json({{"error", c.error}}));
    }
}

class ThrottleTest : public AccountTest {
  protected:
    void SetUp() override { register_user("ann", "pw"); }
    // Expecting 401 each time makes sure the attempts were judged as wrong passwords and not
    // already refused with 429.
    void fail(int times) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(login("ann", "wrong").status, 401);
    }
};

TEST_F(ThrottleTest, FiveFailuresInARowRefuseTheNameForACoolingPeriod) {
    // The fifth failure is itself still answered 401; the refusal starts with the attempt after
    // it.
    fail(5);
    // A refusal comes before the password counts, so even the right one gets 429.
    const auto refused = login("Ann", "pw");  // the right password, any case of the name
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body,
              json({{"error", "Too many failed log-in attempts; try again in 30 seconds"}}));
    EXPECT_EQ(login("bob", "pw").status, 401);  // other names are not held up

    // At exactly 30 seconds the name is free again; the end of the period is not part of it.
    now += std::chrono::seconds(30);
    EXPECT_EQ(login("ann", "pw").status, 200);
}

TEST_F(ThrottleTest, ASuccessStartsTheCountAgain) {
    // Four and four make eight failures, but the success between them sets the count back, so five
    // in a row never come together.
    fail(4);
    EXPECT_EQ(login("ann", "pw").status, 200);
    fail(4);
    EXPECT_EQ(login("ann", "pw").status, 200);
}

TEST_F(ThrottleTest, GuessesSentTogetherAreCountedBeforeTheNextIsJudged) {
    constexpr int kGuesses = 12;
    // Sized in advance so that each thread writes an element of its own. Nothing is moved while
    // they run, and no lock is needed.
    std::vector<int> statuses(kGuesses);
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuesses; ++i) {
        // The index is captured by value because the loop goes on changing it. The references stay
        // valid, as the threads are joined before the test ends.
        guessers.emplace_back(
            [&, i] { statuses[i] = login(i % 2 ? "ANN" : "ann", "wrong").status; });
    }
    for (auto& guesser : guessers) guesser.join();
    // Which guesses are judged depends on timing, but their number must not: 5 get 401 and the
    // other 7 get 429. Counting a failure only once its password had been checked would let more
    // than 5 through. Both spellings of the name share one count.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kGuesses - 5);
}

// Guesses under ever new names: each of them fails, but none refuses a name for the others.
// They slow the log-ins of every name instead, which take turns once they outrun the pace.
TEST_F(ThrottleTest, GuessesUnderManyNamesSlowOtherLogInsButRefuseNone) {
    // A new name each time, so no name comes near five failures and only the pace shared by all
    // log-ins can act.
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(login("guess" + std::to_string(i), "pw").status, 401) << i;
    }
    const auto correct = login("ann", "pw");
    EXPECT_EQ(correct.status, 200) << correct.body.dump();
    // The first 31 went at once; from then on, with no time passing between them, each waited
    // 2 seconds after the one before.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(2)));

    // One failure every 2 seconds, as fast as the pace: a user in between waits no longer than
    // one turn.
    waits.clear();
    // Each round moves the clock 2 seconds, then sends one failing guess and one correct log-in.
    // Waits that piled up would pass the 2-second bound below.
    for (int i = 0; i < 3; ++i) {
        now += std::chrono::seconds(2);
        EXPECT_EQ(login("slow" + std::to_string(i), "pw").status, 401);
        EXPECT_EQ(login("ann", "pw").status, 200) << i;
    }
    for (const auto wait : waits) EXPECT_LE(wait, std::chrono::seconds(2));
}

TEST(LoginThrottle, HashesBeyond30AMinuteTakeTurnsEvery2Seconds) {
    LoginThrottle throttle;
    const auto start = std::chrono::system_clock::time_point{};
    auto now = start;
    // The hashes start at seconds 0 to 29, each at once, and the loop leaves now at second 30.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(throttle.hash_start(now), now) << i;
        now += std::chrono::seconds(1);
    }
    // 30 hashes within the last minute: the next ones take turns, in the order they come.
    EXPECT_EQ(throttle.hash_start(now), now);
    // Each call books a turn, so asking again at the same moment gives a later start: seconds 30,
    // 32, then 34. The caller has to wait until the time returned.
    EXPECT_EQ(throttle.hash_start(now), now + std::chrono::seconds(2));
    EXPECT_EQ(throttle.hash_start(now), now + std::chrono::seconds(4));
    // No name is refused for them, one that never failed included.
    EXPECT_EQ(throttle.refusal("ann", now), std::nullopt);
    // Once log-ins come slower than the pace for a minute, they go at once again.
    now += std::chrono::seconds(64);
    // now is second 94, a full minute after the last booked turn at second 34.
    EXPECT_EQ(throttle.hash_start(now), now);
    // A name's own failures still refuse it.
    for (int i = 0; i < 5; ++i) throttle.failed("bob", now);
    // The fifth failure at second 94 refuses the name until second 124, so 28 seconds are left at
    // second 96.
    EXPECT_EQ(throttle.refusal("bob", now + std::chrono::seconds(2)), std::chrono::seconds(28));
}

// A name's failures count against it in either form of the name, as log-in finds the account.
TEST(LoginThrottle, BothFormsOfANameShareItsFailures) {
    LoginThrottle throttle;
    const auto now = std::chrono::system_clock::time_point{};
    // The composed form fails three times and the decomposed one twice. Neither reaches five
    // alone, so a refusal proves that they share one count.
    for (int i = 0; i < 5; ++i) throttle.failed(i % 2 ? "Jose\u0301" : "JOS\u00e9", now);
    EXPECT_EQ(throttle.refusal("jos\u00e9", now), std::chrono::seconds(30));
    EXPECT_EQ(throttle.refusal("JOSe\u0301", now), std::chrono::seconds(30));
    EXPECT_EQ(throttle.refusal("JOS\u00c9", now), std::nullopt);  // É is not é folded: another name
}

TEST(LoginThrottle, CoolingDoublesWithEachFurtherFailureUpTo15Minutes) {
    LoginThrottle throttle;
    auto now = std::chrono::system_clock::time_point{};
    // One short of the limit, so the first failure in the loop below is the fifth.
    for (int i = 0; i < 4; ++i) throttle.failed("ann", now);
    EXPECT_EQ(throttle.refusal("ann", now), std::nullopt);
    // The fifth failure cools for 30 seconds and each further one doubles that up to 480. The next
    // would be 960, which is cut to 900, and it stays there.
    for (const int seconds : {30, 60, 120, 240, 480, 900, 900}) {
        throttle.failed("ann", now);
        EXPECT_EQ(throttle.refusal("ANN", now), std::chrono::seconds(seconds));
        // One second before the end a single second is left, and at the end nothing. The failure
        // count outlives the period, or the next round would not double.
        now += std::chrono::seconds(seconds - 1);
        EXPECT_EQ(throttle.refusal("ann", now), std::chrono::seconds(1));
        now += std::chrono::seconds(1);
        EXPECT_EQ(throttle.refusal("ann", now), std::nullopt);
    }
    // Success clears the count whatever the case of the name. Without that, the next failure would
    // be the twelfth and refuse the name for 900 seconds; after it, it is the first and refuses
    // nothing.
    throttle.succeeded("Ann");
    throttle.failed("ann", now);
    EXPECT_EQ(throttle.refusal("ann", now), std::nullopt);
}

}  // namespace
}  // namespace pitchwell::test
