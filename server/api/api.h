#pragma once
// The /api operations, independent of HTTP: the HTTP layer parses and guards a request, hands it
// here, and writes the answer (status, JSON body, session cookie) back.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "text_source.h"

namespace pitchwell {

// An import's turn: imports run one at a time, and the next may start once this goes.
class ImportTurn {
  public:
    ImportTurn() = default;
    // Takes the turn if no other import holds it; held() says whether it did.
    explicit ImportTurn(std::atomic<bool>& running);
    ~ImportTurn();
    ImportTurn(ImportTurn&& other) noexcept;
    ImportTurn& operator=(ImportTurn&& other) noexcept;
    ImportTurn(const ImportTurn&) = delete;
    ImportTurn& operator=(const ImportTurn&) = delete;

    bool held() const { return running_ != nullptr; }

  private:
    std::atomic<bool>* running_ = nullptr;
};

struct ApiRequest {
    std::string method;                        // "GET", "POST", "PUT", ...
    std::string path;                          // e.g. "/api/results", without a query
    nlohmann::json body;                       // parsed JSON body of POST/PUT; null otherwise
    std::optional<std::string> session_token;  // value of the "pitchwell_session" cookie
    std::string query{};                       // the target's part after "?", as sent
    // The body as sent, for the operation that reads its body itself, record by record (an
    // import: reads_body_text()); it is then not parsed into `body`. The HTTP layer keeps the
    // text until the answer.
    std::string_view body_text{};
    // The turn Api::admit gave an import before its body was read; an import without one takes
    // its own.
    ImportTurn turn{};
};

struct ApiResponse {
    enum class Cookie { Keep, Set, Clear };
    int status = 200;
    // Members in the order they are written, so a reader of the raw answer finds them as the
    // records list them.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    Cookie cookie = Cookie::Keep;
    std::string session_token;  // the new token when cookie == Set
    // JSON already written out, sent instead of `body` when not empty (a large answer).
    std::string json_text{};
    // A file to save (an export), sent instead of the JSON body as an attachment of that name,
    // piece by piece as it is read.
    struct Download {
        std::string content_type;
        std::string filename;
        std::unique_ptr<TextSource> content;
    };
    std::optional<Download> download;
};

class Api {
  public:
    // The time used for stamps, session expiry and log-in throttling; tests move it by hand.
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Waits until that time of the clock: a log-in that takes its turn (LoginThrottle).
    using SleepUntil = std::function<void(std::chrono::system_clock::time_point)>;

    // Opens, creating or migrating, data_dir/pitchwell.db. Throws std::runtime_error with a
    // one-line reason when the database cannot be opened; never deletes or overwrites it.
    Api(const std::filesystem::path& data_dir, std::string session_secret,
        Clock clock = std::chrono::system_clock::now, SleepUntil sleep_until = sleep_until_time);

    static void sleep_until_time(std::chrono::system_clock::time_point until);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Whether the operation reads its body from body_text rather than parsed (a body of up to
    // 10 MiB is never built as one JSON value).
    static bool reads_body_text(std::string_view method, std::string_view path);

    // Thread-safe: called concurrently from the HTTP layer's threads. Unknown paths under /api
    // answer 404 with {"error": ...}.
    ApiResponse handle(const ApiRequest& request);

    // Asked by the HTTP layer once the header of a request with a large body (an import, up to
    // 10 MiB) has come, before that body is read; `header` has no body. Gives the answer to send
    // at once, the body left unread (no session: 401; another import under way: 429), or none,
    // with `turn` then holding the import's turn, which the request brings to handle().
    std::optional<ApiResponse> admit(const ApiRequest& header, ImportTurn& turn);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pitchwell
