#pragma once
// Turns one parsed request into its answer: the guards, then the /api operations or the client's
// files. Holds no per-request state, so any thread may call it.

#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/api.h"
#include "static_files.h"

namespace pitchwell::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// The headers every answer carries: no guessing of content types from the bytes, and no address
// of the page sent along to anywhere it links to.
void add_security_headers(Response& response);

// A JSON answer {"error": message}.
Response error_response(boost::beast::http::status status, std::string_view message,
                        unsigned version, bool keep_alive);

// An answer, and for a file too large to build whole (an export) the text of its body, which
// the caller sends in chunks as the source gives it (response then announces chunked transfer
// coding and has no body of its own).
struct Reply {
    Response response;
    std::unique_ptr<TextSource> body_source;
};

class Router {
  public:
    Router(Api& api, const StaticFiles& files, std::vector<std::string> allowed_hosts);

    // /api operations may block (database, password hashing), so the caller runs them off the
    // network threads.
    static bool is_api(const Request& request);
    // Log in and register compute a password hash (tens of milliseconds, 64 MiB), so the caller
    // runs them apart from the other operations.
    static bool hashes_a_password(const Request& request);

    // `turn` is what admit() gave the request, if it was asked.
    Reply handle(const Request& request, ImportTurn turn = {}) const;

    // Asked once the header of a request whose body may be large (an import) has come, before any
    // of that body is read; may block (the session is looked up). The answer to send at once,
    // leaving the body unread (the guards', then the operation's: no session, another import
    // under way), or the turn the request brings to handle().
    std::variant<ImportTurn, Response> admit(const Request& header) const;

  private:
    // The guards' answer to a request that does not pass them, judged on its header.
    std::optional<Response> refused(const Request& request, std::string_view path) const;
    ApiRequest api_request(const Request& request, std::string_view path,
                           std::optional<std::string> session_token) const;
    Reply handle_api(const Request& request, std::string_view path, ImportTurn turn) const;
    Reply answer_api(const Request& request, std::string_view path,
                     std::optional<std::string> session_token, ImportTurn turn) const;
    Response handle_file(const Request& request, std::string_view path) const;

    Api& api_;
    const StaticFiles& files_;
    std::vector<std::string> allowed_hosts_;
};

}  // namespace pitchwell::http
