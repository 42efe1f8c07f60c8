#pragma once
// Test kit: an HTTP/1.1 client for the server under test.
//
// HttpClient keeps one keep-alive connection to 127.0.0.1:PORT (reconnecting when the server
// has closed it), sends the headers the web client sends (Host, and Content-Type:
// application/json on every request) and keeps the "pitchwell_session" cookie as a browser
// would. RawConnection sends bytes exactly as given, for malformed and slow requests.
//
//   HttpClient client(server.port());
//   auto answer = client.post("/api/auth/register", {{"username", "ann"}, {"password", "pw"}});
//   EXPECT_EQ(answer.status, 200);
//   EXPECT_TRUE(client.get("/api/auth/session").json()["loggedIn"]);

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pitchwell::testkit {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    int status = 0;
    Headers headers;  // in the order received
    std::string body;

    // The first header of that name (any case), or "" when there is none.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The body parsed as JSON; throws nlohmann::json::parse_error when it is not JSON.
    nlohmann::json json() const;
};

class HttpClient {
  public:
    explicit HttpClient(std::uint16_t port);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    // Sends one request and reads the answer. `headers` replace the default ones of the same
    // name; a header given with an empty value is left out (e.g. {"Content-Type", ""}). A body is
    // sent as given, with its Content-Length. Throws boost::system::system_error when the
    // server closes the connection without answering.
    HttpResponse request(std::string_view method, std::string_view target,
                         std::optional<std::string> body = std::nullopt,
                         const Headers& headers = {});

    HttpResponse get(std::string_view target, const Headers& headers = {});
    HttpResponse head(std::string_view target, const Headers& headers = {});
    HttpResponse post(std::string_view target, const nlohmann::json& body,
                      const Headers& headers = {});
    HttpResponse post(std::string_view target);  // no body, as the client's log out
    HttpResponse put(std::string_view target, const nlohmann::json& body,
                     const Headers& headers = {});

    // The session cookie the client holds, as the server last set it.
    const std::optional<std::string>& session_cookie() const;
    void set_session_cookie(std::optional<std::string> token);

    std::string host() const;  // "127.0.0.1:PORT"
    // TCP connections opened so far (1 while keep-alive holds).
    int connections_opened() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One TCP connection to 127.0.0.1:PORT that sends bytes as given.
class RawConnection {
  public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False when the server has closed or reset the connection.
    bool send(std::string_view bytes);
    // What the server sends until it closes the connection or `timeout` passes.
    std::string read_until_closed(std::chrono::milliseconds timeout);
    // True when the server has closed the connection (end of stream or reset) within `timeout`;
    // reads and drops whatever it sends before that.
    bool closed_within(std::chrono::milliseconds timeout);
    // True when the server has sent something or closed the connection within `timeout`;
    // reads nothing.
    bool readable(std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
};

// The status code of the first answer in raw response bytes, or 0.
int status_of(std::string_view raw_response);

}  // namespace pitchwell::testkit
