#pragma once
// Turns one parsed request into its answer: the guards, then the /api operations or the client's
// files. Holds no per-request state, so any thread may call it.

#include <boost/beast/http.hpp>
#include <string>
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

class Router {
  public:
    Router(Api& api, const StaticFiles& files, std::vector<std::string> allowed_hosts);

    // /api operations may block (database, password hashing), so the caller runs them off the
    // network threads.
    static bool is_api(const Request& request);
    // Log in and register compute a password hash (tens of milliseconds, 64 MiB), so the caller
    // runs them apart from the other operations.
    static bool hashes_a_password(const Request& request);

    Response handle(const Request& request) const;

  private:
    Response handle_api(const Request& request, std::string_view path) const;
    Response handle_file(const Request& request, std::string_view path) const;

    Api& api_;
    const StaticFiles& files_;
    std::vector<std::string> allowed_hosts_;
};

}  // namespace pitchwell::http
