/*
 * Parses the path out of a request, runs the guards on its header, then passes it to the API
 * operations or to the static files and builds the HTTP response from what comes back. handle() is
 * the main way in; admit() can come earlier, with only the header read, and yields either an
 * answer or a turn that is handed on to handle(). Both judge the request with refused() and build
 * the same ApiRequest, so an early verdict rests on the same data as the later one. API answers
 * pass through api_reply(), which picks the body form and sets the session cookie.
 */
#include "router.h"

#include "guards.h"
#include "json_error.h"
#include "log.h"
#include "session_cookie.h"

namespace beast_http = boost::beast::http;

namespace pitchwell::http {
namespace {

// Without a '?' find() gives npos and substr() keeps the whole target; "/api/x?y=1" gives
// "/api/x". The result is a view into the request, valid only while its target stays unchanged.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// The slash in the prefix matters: "/apiary" is not an API path and goes to the files.
bool is_api_path(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

Response json_text_response(unsigned status, std::string body, unsigned version, bool keep_alive) {
    Response response{static_cast<beast_http::status>(status), version};
    response.set(beast_http::field::content_type, kJsonType);
    response.body() = std::move(body);
    response.keep_alive(keep_alive);
    // Works out Content-Length from the body, so it has to come after the body is in place.
    response.prepare_payload();
    return response;
}

Response json_response(unsigned status, const nlohmann::ordered_json& body, unsigned version,
                       bool keep_alive) {
    // A bad byte in stored text must not turn an answer into a crash.
    return json_text_response(
        status, body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
        version, keep_alive);
}

// A file for the browser to save, under its own name, sent as its source gives it: in chunks, or
// to an HTTP/1.0 client, which knows no chunks, up to the end of the connection.
Reply download_reply(ApiResponse::Download download, unsigned version, bool keep_alive) {
    // The status is 200 whatever the operation's answer said, since api_reply() passes only the
    // download on.
    Response response{beast_http::status::ok, version};
    response.set(beast_http::field::content_type, download.content_type);
    response.set(beast_http::field::content_disposition,
                 "attachment; filename=\"" + download.filename + "\"");
    // Beast writes the version as major times ten plus minor: 11 is HTTP/1.1, 10 is HTTP/1.0.
    if (version >= 11) {
        response.keep_alive(keep_alive);
        response.chunked(true);
    } else {
        // With neither a length nor chunks, only the closing connection marks the end of the body,
        // so the client's wish to keep it open cannot be met.
        response.keep_alive(false);
    }
    return {std::move(response), std::move(download.content)};
}

// The HTTP form of an operation's answer.
Reply api_reply(ApiResponse answer, unsigned version, bool keep_alive) {
    Reply reply;
    // The first form present wins: a download, then JSON text that is already written out, then
    // the JSON value. An empty json_text means the value in body is to be used.
    if (answer.download) {
        reply = download_reply(std::move(*answer.download), version, keep_alive);
    } else if (!answer.json_text.empty()) {
        reply.response = json_text_response(static_cast<unsigned>(answer.status),
                                            std::move(answer.json_text), version, keep_alive);
    } else {
        reply.response =
            json_response(static_cast<unsigned>(answer.status), answer.body, version, keep_alive);
    }
    // Comes after the branches above because each assigns a whole response and would wipe out a
    // cookie set earlier.
    if (answer.cookie == ApiResponse::Cookie::Set) {
        reply.response.set(beast_http::field::set_cookie, session_cookie(answer.session_token));
    } else if (answer.cookie == ApiResponse::Cookie::Clear) {
        reply.response.set(beast_http::field::set_cookie, cleared_session_cookie());
    }
    return reply;
}

SessionCookies cookies_of(const Request& request) {
    // A request may carry more than one Cookie field, so all are gathered before the session is
    // looked for. The views point into the request's header.
    std::vector<std::string_view> headers;
    const auto [first, last] = request.equal_range(beast_http::field::cookie);
    for (auto field = first; field != last; ++field) headers.push_back(field->value());
    return session_cookies_from(headers);
}

// Removes the session cookies of a request that brought several, before any the answer sets, so
// that a session it opens (a log-in) is the one the browser keeps.
void clear_planted_cookies(Response& response) {
    // Copies, not views: the erase below destroys the fields they are read from.
    std::vector<std::string> own;
    const auto [first, last] = response.equal_range(beast_http::field::set_cookie);
    for (auto field = first; field != last; ++field) own.emplace_back(field->value());
    response.erase(beast_http::field::set_cookie);
    for (const auto& cleared : cleared_session_cookies_on_every_path()) {
        // insert() adds a further Set-Cookie line, where set() would leave only the last one.
        response.insert(beast_http::field::set_cookie, cleared);
    }
    for (const auto& cookie : own) {
        // The answer's own plain clearing is left out, as the clearings above stand in for it.
        // After a log-in the order is the clearings first, then the new session cookie; the other
        // way round a clearing could remove the new one.
        if (cookie != cleared_session_cookie())
            response.insert(beast_http::field::set_cookie, cookie);
    }
}

}  // namespace

void add_security_headers(Response& response) {
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
}

Response error_response(beast_http::status status, std::string_view message, unsigned version,
                        bool keep_alive) {
    return json_text_response(static_cast<unsigned>(status), json_error_body(message), version,
                              keep_alive);
}

// The API and the files are kept by reference, so both must outlive the router.
Router::Router(Api& api, const StaticFiles& files, std::vector<std::string> allowed_hosts)
    : api_(api), files_(files), allowed_hosts_(std::move(allowed_hosts)) {}

bool Router::is_api(const Request& request) { return is_api_path(path_of(request.target())); }

// The query is cut off first, so "/api/auth/login?x=1" counts too. Another method on these paths
// does not.
bool Router::hashes_a_password(const Request& request) {
    const std::string_view path = path_of(request.target());
    return request.method() == beast_http::verb::post &&
           (path == "/api/auth/login" || path == "/api/auth/register");
}

// Gives nullopt when the request passes. Needs only the header, which lets admit() call it before
// the body is read; a request that went through admit() is judged again in handle().
std::optional<Response> Router::refused(const Request& request, std::string_view path) const {
    const auto version = request.version();
    const bool keep_alive = request.keep_alive();
    if (!host_allowed(request[beast_http::field::host], allowed_hosts_)) {
        return error_response(beast_http::status::forbidden, "Unknown Host header", version,
                              keep_alive);
    }
    // The Host check above covers the files as well; the checks below apply to the API alone.
    if (!is_api_path(path)) return std::nullopt;
    const auto method = request.method();
    if (method != beast_http::verb::get && method != beast_http::verb::head) {
        const auto origin = request.find(beast_http::field::origin);
        // A request without an Origin field passes this check: clients other than browsers usually
        // send none.
        if (origin != request.end() &&
            !origin_allowed(origin->value(), request[beast_http::field::host])) {
            return error_response(beast_http::status::forbidden, "Cross-origin request refused",
                                  version, keep_alive);
        }
    }
    // An HTML form cannot send this content type, so a plain form post from another page stops
    // here. DELETE is not held to it.
    if ((method == beast_http::verb::post || method == beast_http::verb::put) &&
        !is_json_content_type(request[beast_http::field::content_type])) {
        return error_response(beast_http::status::unsupported_media_type,
                              "Content-Type must be application/json", version, keep_alive);
    }
    return std::nullopt;
}

// Copies the method, path and query out of the request. The body is left for answer_api() to fill
// in, since admit() calls this before there is one.
ApiRequest Router::api_request(const Request& request, std::string_view path,
                               std::optional<std::string> session_token) const {
    ApiRequest api_request{std::string(request.method_string()), std::string(path), nullptr,
                           std::move(session_token)};
    // Everything after the first '?' is kept as it came, undecoded: "/api/x?a=1?b" gives "a=1?b".
    if (const auto query = request.target().find('?'); query != std::string_view::npos) {
        api_request.query = std::string(request.target().substr(query + 1));
    }
    return api_request;
}

Reply Router::handle(const Request& request, ImportTurn turn) const {
    const std::string_view path = path_of(request.target());
    if (auto refusal = refused(request, path)) return {std::move(*refusal), nullptr};
    Reply reply = is_api_path(path) ? handle_api(request, path, std::move(turn))
                                    : Reply{handle_file(request, path), nullptr};
    // A HEAD answer announces the length of the body it leaves out.
    Response& response = reply.response;
    // An empty body is left alone, so that the length handle_file() has announced is not
    // overwritten with 0.
    if (request.method() == beast_http::verb::head && !response.body().empty()) {
        // Read before the clear, which would make it 0.
        const auto length = response.body().size();
        response.body().clear();
        response.content_length(length);
    }
    return reply;
}

std::variant<ImportTurn, Response> Router::admit(const Request& header) const {
    const std::string_view path = path_of(header.target());
    // The body stays unread, so the connection ends with a refusal.
    if (auto refusal = refused(header, path)) {
        refusal->keep_alive(false);
        return std::move(*refusal);
    }
    // Files have no admission step: an empty turn lets the reading go on, and handle() answers
    // later.
    if (!is_api_path(path)) return ImportTurn{};
    const SessionCookies cookies = cookies_of(header);
    const ApiRequest request = api_request(header, path, cookies.token);
    ImportTurn turn;
    std::optional<ApiResponse> answer;
    try {
        // Either fills in the turn and gives no answer, or gives the answer that ends the request
        // here.
        answer = api_.admit(request, turn);
    } catch (const std::exception& e) {
        log_problem("api failure on " + request.method + " " + request.path + ": " + e.what());
        // The details go to the log only. Keep-alive is off, here and below, because the body is
        // still unread and its bytes would be taken for the next request.
        return error_response(beast_http::status::internal_server_error, "Internal server error",
                              header.version(), false);
    }
    if (!answer) return turn;
    Response response = api_reply(std::move(*answer), header.version(), false).response;
    if (cookies.several) clear_planted_cookies(response);
    return response;
}

// Wraps answer_api() so that the cookie clean-up reaches each of its exits, the 400 and 500
// answers included.
Reply Router::handle_api(const Request& request, std::string_view path, ImportTurn turn) const {
    const SessionCookies cookies = cookies_of(request);
    Reply reply = answer_api(request, path, cookies.token, std::move(turn));
    if (cookies.several) clear_planted_cookies(reply.response);
    return reply;
}

Reply Router::answer_api(const Request& request, std::string_view path,
                         std::optional<std::string> session_token, ImportTurn turn) const {
    const auto version = request.version();
    const bool keep_alive = request.keep_alive();
    const auto method = request.method();
    ApiRequest api_request = this->api_request(request, path, std::move(session_token));
    api_request.turn = std::move(turn);
    // Such an operation gets the body as raw text and it is never parsed as JSON here; the others
    // get the parsed value.
    if (Api::reads_body_text(api_request.method, api_request.path)) {
        api_request.body_text = request.body();
    } else if ((method == beast_http::verb::post || method == beast_http::verb::put) &&
               !request.body().empty()) {
        // Only a body that is there: the client sends bodiless requests (log out) with the JSON
        // content type too.
        auto body = parse_json_body(request.body());
        // A body that does not parse is answered here, before the operation is called.
        if (!body) {
            return {error_response(beast_http::status::bad_request, "Invalid JSON", version,
                                   keep_alive),
                    nullptr};
        }
        api_request.body = std::move(*body);
    }

    ApiResponse answer;
    try {
        answer = api_.handle(api_request);
    } catch (const std::exception& e) {
        log_problem("api failure on " + api_request.method + " " + api_request.path + ": " +
                    e.what());
        // Unlike in admit(), the body has been read in full, so the connection may stay open for
        // the next request.
        return {error_response(beast_http::status::internal_server_error, "Internal server error",
                               version, keep_alive),
                nullptr};
    }
    return api_reply(std::move(answer), version, keep_alive);
}

Response Router::handle_file(const Request& request, std::string_view path) const {
    const auto method = request.method();
    if (method != beast_http::verb::get && method != beast_http::verb::head) {
        Response response =
            error_response(beast_http::status::method_not_allowed, "Method not allowed",
                           request.version(), request.keep_alive());
        // HTTP requires a 405 answer to name the methods that are allowed.
        response.set(beast_http::field::allow, "GET, HEAD");
        return response;
    }
    const Wanted wanted =
        is_page_navigation(request["Sec-Fetch-Mode"], request[beast_http::field::accept])
            ? Wanted::Page
            : Wanted::Resource;
    // The second argument is false for HEAD, the only other method that gets this far.
    FileReply reply = files_.serve(path, method == beast_http::verb::get, wanted);
    Response response{static_cast<beast_http::status>(reply.status), request.version()};
    response.set(beast_http::field::content_type, reply.content_type);
    // An empty string here, or in the policy below, means the header is not sent at all.
    if (!reply.cache_control.empty()) {
        response.set(beast_http::field::cache_control, reply.cache_control);
    }
    if (!reply.security_policy.empty()) {
        response.set("Content-Security-Policy", reply.security_policy);
    }
    response.body() = std::move(reply.body);
    response.keep_alive(request.keep_alive());
    // Taken from the reply instead of prepare_payload(), which would count only the body in hand;
    // a HEAD answer can thus announce a length without carrying the bytes.
    response.content_length(reply.length);
    return response;
}

}  // namespace pitchwell::http
