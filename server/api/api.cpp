/*
 * Answers the HTTP API's requests, from a parsed ApiRequest to an ApiResponse that holds a status
 * and a JSON body, JSON text or a download. Api::handle passes the request to dispatch, which
 * picks a handler by path and method; an exception from either becomes a logged 500. Handlers that
 * need a login take a pooled connection, open a transaction, resolve the session inside it and
 * commit before they answer. An import also needs the one ImportTurn, which Api::admit can claim
 * from the request's header and the handler claims itself if the request carries none. Log-ins
 * pass through the throttle before and after the password check.
 */
#include "api.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "confusion.h"
#include "daily.h"
#include "database.h"
#include "export.h"
#include "import.h"
#include "login_throttle.h"
#include "passwords.h"
#include "report.h"
#include "session_tokens.h"
#include "store.h"
#include "timestamp.h"
#include "validation.h"

namespace pitchwell {

namespace {

using json = nlohmann::ordered_json;
using Kind = db::Transaction::Kind;

// Converts implicitly to 2,592,000,000 ms, which is more than 32 bits hold, so sums with it need
// 64-bit arithmetic.
constexpr std::chrono::milliseconds kSessionLifetime = std::chrono::days(30);

ApiResponse answer(int status, json body) {
    ApiResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The nested braces make a JSON object, so a refusal reads {"error": "Not found"}.
ApiResponse error(int status, std::string message) {
    return answer(status, {{"error", std::move(message)}});
}

ApiResponse not_logged_in() { return error(401, "Not logged in"); }

ApiResponse import_under_way() {
    return error(429, "Another import is under way; try again once it has finished");
}

// Shared by admit and reads_body_text, so that both pick out the same requests. It has to agree
// with the import row in the route table.
bool is_import(std::string_view method, std::string_view path) {
    return method == "POST" && path == "/api/results/import";
}

// The file to save: its type, name and the started stream of its text.
ApiResponse::Download export_download(std::unique_ptr<ExportStream> answers) {
    // The format is read before the stream is moved into the download; after the move the pointer
    // is null.
    if (answers->format() == ExportFormat::Csv) {
        return {"text/csv; charset=utf-8", "pitchwell-results.csv", std::move(answers)};
    }
    return {"application/json", "pitchwell-results.json", std::move(answers)};
}

// Without a user this gives {"loggedIn": false, "username": null}. Both arms are wrapped in json
// because a conditional expression needs one common type.
json session_json(const std::optional<store::User>& user) {
    return {{"loggedIn", user.has_value()},
            {"username", user ? json(user->username) : json(nullptr)}};
}

}  // namespace

// The state that outlives a single request, plus the handlers that work on it. Members are
// initialised in the order of their declaration, so the database is opened first, and a failure
// there stops the construction.
struct Api::Impl {
    Impl(const std::filesystem::path& data_dir, std::string secret, Clock clock,
         SleepUntil sleep_until)
        : pool(store::open_database(data_dir)),
          session_secret(std::move(secret)),
          now(std::move(clock)),
          sleep_until(std::move(sleep_until)) {}

    db::Pool pool;
    // Goes into token_digest with each token, so the store's session calls here are given digests
    // and not the tokens themselves.
    const std::string session_secret;
    const Clock now;
    const SleepUntil sleep_until;
    Passwords passwords;
    // Used by login alone, which asks it for leave before the hash and reports the outcome to it
    // afterwards.
    LoginThrottle throttle;
    // Set while an import holds its turn (ImportTurn).
    std::atomic<bool> importing{false};

    using Handler = ApiResponse (Impl::*)(const ApiRequest&);
    struct Route {
        std::string_view path;
        std::string_view method;
        Handler handler;
    };
    // Scans the table for an exact match of path and method. DELETE on /api/settings matches two
    // rows by path but neither by method, so it gets 405; a path in no row gets 404.
    ApiResponse dispatch(const ApiRequest& request) {
        static constexpr Route kRoutes[] = {
            {"/api/auth/session", "GET", &Impl::session},
            {"/api/auth/register", "POST", &Impl::register_account},
            {"/api/auth/login", "POST", &Impl::login},
            {"/api/auth/logout", "POST", &Impl::logout},
            {"/api/settings", "GET", &Impl::get_settings},
            {"/api/settings", "PUT", &Impl::put_settings},
            {"/api/results", "POST", &Impl::post_result},
            {"/api/results", "GET", &Impl::get_results},
            {"/api/results/daily", "GET", &Impl::get_daily},
            {"/api/results/confusion", "GET", &Impl::get_confusion},
            {"/api/results/export", "GET", &Impl::export_results},
            {"/api/results/import", "POST", &Impl::import_results},
        };
        bool path_known = false;
        for (const auto& route : kRoutes) {
            if (route.path != request.path) continue;
            path_known = true;
            if (route.method == request.method) return (this->*route.handler)(request);
        }
        return path_known ? error(405, "Method not allowed") : error(404, "Not found");
    }

    std::int64_t now_ms() const { return epoch_ms(now()); }

    // Runs on the caller's connection, so the session is looked up inside the caller's
    // transaction, together with the work that depends on it. A request without a token is
    // answered without touching the database.
    std::optional<store::User> current_user(db::Connection& db, const ApiRequest& request) {
        if (!request.session_token) return std::nullopt;
        return store::session_user(db, token_digest(session_secret, *request.session_token),
                                   now_ms());
    }

    // Starts a login session for the user in the caller's write transaction, ending the one
    // the request came with (its cookie is about to be replaced) and any that have expired.
    ApiResponse open_session(db::Connection& db, const ApiRequest& request, const store::User& user,
                             int status) {
        // One reading of the clock serves both the clean-up and the new expiry: at 1,000 ms the
        // session is stored to end at 2,592,001,000 ms.
        const std::int64_t now = now_ms();
        store::delete_expired_sessions(db, now);
        if (request.session_token) {
            store::delete_session(db, token_digest(session_secret, *request.session_token));
        }
        ApiResponse response = answer(status, session_json(user));
        // The plain token leaves only in the response; the row created below gets its digest.
        // Later requests are matched by digesting the token they bring.
        response.session_token = new_session_token();
        response.cookie = ApiResponse::Cookie::Set;
        store::create_session(db, token_digest(session_secret, response.session_token), user.id,
                              now + kSessionLifetime.count());
        return response;
    }

    // Having no session is a normal answer here: 200 with loggedIn false, where other handlers
    // give 401.
    ApiResponse session(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Read);
        const auto user = current_user(*db, request);
        transaction.commit();
        return answer(200, session_json(user));
    }

    ApiResponse register_account(const ApiRequest& request) {
        const auto checked = check_new_credentials(request.body);
        // The checkers return either a reason as a string or the checked value. get_if is null
        // when the value is there, which makes the std::get after it valid. The other handlers
        // follow the same pattern.
        if (const auto* reason = std::get_if<std::string>(&checked)) return error(400, *reason);
        const auto& credentials = std::get<Credentials>(checked);
        // Hashed before the write transaction, which must not wait on a slow hash.
        const std::string hash = passwords.hash(credentials.password);

        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Write);
        const auto id = store::create_account(*db, credentials.username, hash, now_ms());
        // Returns with the transaction uncommitted, as do the other early refusals; only the path
        // that reaches commit keeps its writes.
        if (!id) return error(409, "Username already taken");
        // The account and its first session share one transaction, so neither is stored without
        // the other.
        ApiResponse response =
            open_session(*db, request, store::User{*id, credentials.username}, 201);
        transaction.commit();
        return response;
    }

    ApiResponse login(const ApiRequest& request) {
        const auto checked = check_login_credentials(request.body);
        if (const auto* reason = std::get_if<std::string>(&checked)) return error(400, *reason);
        const auto& credentials = std::get<Credentials>(checked);
        // Held from before the refusal check until the outcome is recorded, so that the check and
        // the record belong to one turn.
        auto turn = throttle.turn(credentials.username);
        if (const auto wait = throttle.refusal(credentials.username, now())) {
            return error(429, "Too many failed log-in attempts; try again in " +
                                  std::to_string(wait->count()) + " seconds");
        }
        // During a flood of log-ins this one waits its turn rather than being refused.
        if (const auto start = throttle.hash_start(now()); start > now()) sleep_until(start);

        auto db = pool.acquire();
        std::optional<store::Account> account;
        {
            // The read transaction ends with this block, so none is open during the slow password
            // check.
            db::Transaction transaction(db, Kind::Read);
            account = store::find_account(*db, credentials.username);
            transaction.commit();
        }
        // An unknown username still goes through verify, with no hash, and gets the same 401 as a
        // wrong password. The use of account->user further down relies on verify returning false
        // when there is no hash.
        const auto stored_hash =
            account ? std::optional<std::string>(account->password_hash) : std::nullopt;
        if (!passwords.verify(stored_hash, credentials.password)) {
            // Reads the clock afresh, because the wait and the hash may have taken noticeable time
            // since the refusal check.
            throttle.failed(credentials.username, now());
            return error(401, "Invalid username or password");
        }
        throttle.succeeded(credentials.username);
        // Given up before the write transaction, so that the turn is not held while this log-in
        // waits on the database.
        turn.unlock();

        db::Transaction transaction(db, Kind::Write);
        ApiResponse response = open_session(*db, request, account->user, 200);
        transaction.commit();
        return response;
    }

    // Answers 200 and clears the cookie whether or not a token came, so logging out twice is
    // harmless. The database is used only when there is a session to delete.
    ApiResponse logout(const ApiRequest& request) {
        if (request.session_token) {
            auto db = pool.acquire();
            db::Transaction transaction(db, Kind::Write);
            store::delete_session(*db, token_digest(session_secret, *request.session_token));
            transaction.commit();
        }
        ApiResponse response = answer(200, json::object());
        response.cookie = ApiResponse::Cookie::Clear;
        return response;
    }

    ApiResponse get_settings(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Read);
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const UserSettings settings = store::load_settings(*db, user->id);
        transaction.commit();
        return answer(200, settings_json(settings));
    }

    // The session is checked before the body, so a logged-out request gets 401 even if its
    // settings are invalid. Saving and reading back share one transaction, so the answer shows
    // what was stored.
    ApiResponse put_settings(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Write);
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const auto checked = check_settings(request.body);
        if (const auto* reason = std::get_if<std::string>(&checked)) return error(400, *reason);
        store::save_settings(*db, user->id, std::get<UserSettings>(checked));
        const UserSettings stored = store::load_settings(*db, user->id);
        transaction.commit();
        return answer(200, settings_json(stored));
    }

    ApiResponse post_result(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Write);
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const auto checked = check_result(request.body);
        if (const auto* reason = std::get_if<std::string>(&checked)) return error(400, *reason);
        // The time comes from the server's clock, not from the request body.
        const store::TimedAnswer posted{std::get<ExerciseResult>(checked), now_ms()};
        // add_answers takes a run of answers; this passes a run of one and takes the first id
        // returned.
        const std::int64_t id = store::add_answers(*db, user->id, {&posted, 1}).front();
        transaction.commit();
        return answer(201, {{"id", id}});
    }

    ApiResponse get_results(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Read);
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const Progress progress = store::load_progress(*db, user->id);
        transaction.commit();
        return answer(200, progress_report(progress));
    }

    ApiResponse get_daily(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Read);
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const auto checked = check_daily_query(request.query);
        if (const auto* reason = std::get_if<std::string>(&checked)) return error(400, *reason);
        ApiResponse response;
        // The figures arrive as finished JSON text, so they go in json_text and body is left
        // unset. The status is not set here either and keeps ApiResponse's default.
        response.json_text = daily_figures(*db, user->id, std::get<DailyQuery>(checked), now_ms());
        transaction.commit();
        return response;
    }

    ApiResponse get_confusion(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Read);
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const auto checked = check_confusion_query(request.query);
        if (const auto* reason = std::get_if<std::string>(&checked)) return error(400, *reason);
        // A reference into checked, used both to load the figures and to describe them in the
        // answer.
        const auto& query = std::get<ConfusionQuery>(checked);
        const Confusion confusion = load_confusion(*db, user->id, query);
        transaction.commit();
        return answer(200, confusion_json(query, confusion));
    }

    // The head and the answers the file holds are settled here; its pieces are read as it is
    // sent (ExportStream).
    ApiResponse export_results(const ApiRequest& request) {
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Read);
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const auto format = check_export_query(request.query);
        if (const auto* reason = std::get_if<std::string>(&format)) return error(400, *reason);
        // Gets the open connection for what is settled now and the pool for later reads, since
        // this handler's connection and transaction are gone by the time the pieces are sent.
        auto answers = std::make_unique<ExportStream>(pool, *db, *user,
                                                      std::get<ExportFormat>(format), now_ms());
        transaction.commit();
        ApiResponse response;
        response.download = export_download(std::move(answers));
        return response;
    }

    // Session first: a request without one gets its 401 whether or not an import is under way.
    std::optional<ApiResponse> admit(const ApiRequest& header, ImportTurn& turn) {
        // An empty result means the request may go on. Anything but an import passes at once,
        // without a connection.
        if (!is_import(header.method, header.path)) return std::nullopt;
        {
            auto db = pool.acquire();
            db::Transaction transaction(db, Kind::Read);
            const bool logged_in = current_user(*db, header).has_value();
            transaction.commit();
            if (!logged_in) return not_logged_in();
        }
        // The claim is moved into the caller's object, so it outlasts this call and keeps other
        // imports out until that object is destroyed or reassigned.
        turn = ImportTurn(importing);
        if (!turn.held()) return import_under_way();
        return std::nullopt;
    }

    ApiResponse import_results(const ApiRequest& request) {
        ImportTurn own;
        // A turn claimed in admit has already set the flag, so claiming again would fail and the
        // import would refuse itself with 429. Only a request that came without a turn claims one
        // here, and own then holds it until the handler returns.
        if (!request.turn.held()) {
            own = ImportTurn(importing);
            if (!own.held()) return import_under_way();
        }
        auto db = pool.acquire();
        db::Transaction transaction(db, Kind::Write);
        // Looked up again even after admit, because that check ran in an earlier transaction and
        // the session may have ended since.
        const auto user = current_user(*db, request);
        if (!user) return not_logged_in();
        const auto imported = import_answers(*db, user->id, request.body_text, now_ms());
        // A reason here drops the whole import uncommitted, while refusals counted in the outcome
        // still let the rest commit.
        if (const auto* reason = std::get_if<std::string>(&imported)) return error(400, *reason);
        transaction.commit();
        db->empty_wal();  // the largest write there is
        const auto& outcome = std::get<ImportOutcome>(imported);
        return answer(200, {{"added", outcome.added},
                            {"duplicates", outcome.duplicates},
                            {"refused", outcome.refused},
                            {"firstRefusal", outcome.first_refusal ? json(*outcome.first_refusal)
                                                                   : json(nullptr)}});
    }
};

Api::Api(const std::filesystem::path& data_dir, std::string session_secret, Clock clock,
         SleepUntil sleep_until) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure. It runs before Impl is built because libsodium must be initialised before its
    // other functions are used.
    if (sodium_init() < 0) throw std::runtime_error("cannot initialise libsodium");
    impl_ = std::make_unique<Impl>(data_dir, std::move(session_secret), std::move(clock),
                                   std::move(sleep_until));
}

// Blocks the calling thread; a time already past returns at once.
void Api::sleep_until_time(std::chrono::system_clock::time_point until) {
    std::this_thread::sleep_until(until);
}

// Defined here, where Impl is complete, because destroying the unique_ptr needs its full type.
Api::~Api() = default;

bool Api::reads_body_text(std::string_view method, std::string_view path) {
    return is_import(method, path);
}

// Tests and sets the flag in one atomic step, so of two imports arriving together exactly one
// changes false to true and keeps the pointer. The other does not hold the turn.
ImportTurn::ImportTurn(std::atomic<bool>& running) {
    bool expected = false;
    if (running.compare_exchange_strong(expected, true)) running_ = &running;
}

ImportTurn::~ImportTurn() {
    if (running_ != nullptr) running_->store(false);
}

// The source is left with null, so its destructor does not clear a flag that now belongs to this
// object.
ImportTurn::ImportTurn(ImportTurn&& other) noexcept
    : running_(std::exchange(other.running_, nullptr)) {}

ImportTurn& ImportTurn::operator=(ImportTurn&& other) noexcept {
    // Without this test a self-assignment would clear the flag yet keep the pointer, and a second
    // import could start while this one still counted as holding the turn.
    if (this != &other) {
        if (running_ != nullptr) running_->store(false);
        running_ = std::exchange(other.running_, nullptr);
    }
    return *this;
}

namespace {

// The reason goes to the log only; it never carries a body, token or password. A log that cannot
// be written loses the line, and the answer is the same.
ApiResponse failed(const ApiRequest& request, const std::exception& failure) {
    static_cast<void>(std::fprintf(stderr, "api: %s %s: %s\n", request.method.c_str(),
                                   request.path.c_str(), failure.what()));
    return error(500, "Internal server error");
}

}  // namespace

// A failure during admission comes back as a 500 response, which the caller sees as a refusal like
// any other.
std::optional<ApiResponse> Api::admit(const ApiRequest& header, ImportTurn& turn) {
    try {
        return impl_->admit(header, turn);
    } catch (const std::exception& failure) {
        return failed(header, failure);
    }
}

// An exception leaves the handler before its commit or after it, and in either case the client
// gets the same plain 500, with the reason kept to the log.
ApiResponse Api::handle(const ApiRequest& request) {
    try {
        return impl_->dispatch(request);
    } catch (const std::exception& failure) {
        return failed(request, failure);
    }
}

}  // namespace pitchwell
