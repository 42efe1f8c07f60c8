#pragma once
// The /api operations, independent of HTTP: the HTTP layer parses and guards a request, hands it
// here, and writes the answer (status, JSON body, session cookie) back.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pitchwell {

struct ApiRequest {
    std::string method;                        // "GET", "POST", "PUT", ...
    std::string path;                          // e.g. "/api/results", without a query
    nlohmann::json body;                       // parsed JSON body of POST/PUT; null otherwise
    std::optional<std::string> session_token;  // value of the "pitchwell_session" cookie
    std::string query{};                       // the target's part after "?", as sent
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
    // A file to save (an export), sent instead of the JSON body as an attachment of that name.
    struct Download {
        std::string content_type;
        std::string filename;
        std::string content;
    };
    std::optional<Download> download;
};

class Api {
  public:
    // The time used for stamps, session expiry and log-in throttling; tests move it by hand.
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Opens, creating or migrating, data_dir/pitchwell.db. Throws std::runtime_error with a
    // one-line reason when the database cannot be opened; never deletes or overwrites it.
    Api(const std::filesystem::path& data_dir, std::string session_secret,
        Clock clock = std::chrono::system_clock::now);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Thread-safe: called concurrently from the HTTP layer's threads. Unknown paths under /api
    // answer 404 with {"error": ...}.
    ApiResponse handle(const ApiRequest& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pitchwell
