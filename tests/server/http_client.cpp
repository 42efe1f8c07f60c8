/*
 * Drives a server on the loopback address, either through Boost.Beast with well-formed requests or
 * through a plain POSIX socket with bytes of the caller's choosing. The convenience calls funnel
 * into HttpClient::request, which builds the message, makes sure a live connection exists, writes,
 * reads one answer, updates the stored session cookie and copies the result out of Beast's types.
 * Socket, read buffer and cookie live in Impl and carry over from one request to the next, so
 * requests on one client must run one after another. RawConnection shares none of that state and
 * bounds its waits for input with a timeout.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace pitchwell::testkit {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, so a char above 0x7F has
        // to pass through unsigned char first.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The '=' belongs to the constant, so a prefix test cannot match a longer name such as
// pitchwell_sessionx.
constexpr std::string_view kCookieName = "pitchwell_session=";

}  // namespace

// An absent header and one with an empty value both give "", so has_header is the way to tell them
// apart.
std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return "";
}

bool HttpResponse::has_header(std::string_view name) const {
    for (const auto& header : headers) {
        if (same_name(header.first, name)) return true;
    }
    return false;
}

nlohmann::json HttpResponse::json() const { return nlohmann::json::parse(body); }

struct HttpClient::Impl {
    std::uint16_t port;
    asio::io_context io;
    // Has to stay below io: members are initialised in declaration order and the socket is built
    // on that context.
    tcp::socket socket{io};
    beast::flat_buffer buffer;
    std::optional<std::string> cookie;
    int connections = 0;

    explicit Impl(std::uint16_t p) : port(p) {}

    // A keep-alive connection the server has closed meanwhile reads as ready (end of stream).
    bool usable() {
        if (!socket.is_open()) return false;
        // The zero timeout asks without waiting. No bytes are expected between requests, so
        // anything but "nothing to report" sends the caller to connect().
        pollfd poll_fd{socket.native_handle(), POLLIN, 0};
        return ::poll(&poll_fd, 1, 0) == 0;
    }

    void connect() {
        beast::error_code ignored;
        socket.close(ignored);
        // Bytes left over from the old connection would otherwise be parsed as the start of the
        // next answer.
        buffer.clear();
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ++connections;
    }

    void keep_cookie(const http::response<http::string_body>& response) {
        const auto [first, last] = response.base().equal_range(http::field::set_cookie);
        for (auto field = first; field != last; ++field) {
            const std::string_view value = field->value();
            if (!value.starts_with(kCookieName)) continue;
            // For "pitchwell_session=abc; Path=/" the ';' is at 21 and the prefix is 18 long, so 3
            // characters are taken. Without a ';' the count is huge and substr stops at the end of
            // the value.
            const std::string_view token =
                value.substr(kCookieName.size(), value.find(';') - kCookieName.size());
            const bool removed = value.find("Max-Age=0") != std::string_view::npos || token.empty();
            cookie = removed ? std::nullopt : std::optional<std::string>(token);
        }
    }
};

HttpClient::HttpClient(std::uint16_t port) : impl_(std::make_unique<Impl>(port)) {}
HttpClient::~HttpClient() = default;
// Defaulted here, where Impl is complete, as unique_ptr needs. A moved-from client holds no Impl
// and may only be destroyed or assigned to.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpResponse HttpClient::request(std::string_view method, std::string_view target,
                                 std::optional<std::string> body, const Headers& headers) {
    http::request<http::string_body> request;
    request.version(11);
    const auto verb = http::string_to_verb(method);
    if (verb == http::verb::unknown) {
        request.method_string(method);
    } else {
        request.method(verb);
    }
    request.target(target);
    request.set(http::field::host, host());
    request.set(http::field::content_type, "application/json");
    if (impl_->cookie) request.set(http::field::cookie, std::string(kCookieName) + *impl_->cookie);
    // Erasing before inserting lets a caller replace or drop the defaults above, the stored cookie
    // included. A name listed twice keeps its last value.
    for (const auto& [name, value] : headers) {
        request.erase(name);
        if (!value.empty()) request.insert(name, value);
    }
    // Comes after the caller's headers, so the Content-Length computed from the body wins over one
    // passed in. Without a body none is added.
    if (body) {
        request.body() = std::move(*body);
        request.prepare_payload();
    }

    if (!impl_->usable()) impl_->connect();
    http::write(impl_->socket, request);
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // An answer to HEAD may announce a Content-Length but carries no body; without this the read
    // would wait for bytes that never come.
    parser.skip(verb == http::verb::head);
    http::read(impl_->socket, impl_->buffer, parser);
    auto response = parser.release();

    impl_->keep_cookie(response);
    // Closing at once makes usable() fail on is_open() next time, without relying on the server's
    // close having arrived.
    if (!response.keep_alive()) {
        beast::error_code ignored;
        impl_->socket.close(ignored);
    }
    HttpResponse result;
    result.status = static_cast<int>(response.result_int());
    for (const auto& field : response.base()) {
        result.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    result.body = std::move(response.body());
    return result;
}

HttpResponse HttpClient::get(std::string_view target, const Headers& headers) {
    return request("GET", target, std::nullopt, headers);
}

HttpResponse HttpClient::head(std::string_view target, const Headers& headers) {
    return request("HEAD", target, std::nullopt, headers);
}

HttpResponse HttpClient::post(std::string_view target, const nlohmann::json& body,
                              const Headers& headers) {
    return request("POST", target, body.dump(), headers);
}

HttpResponse HttpClient::post(std::string_view target) { return request("POST", target); }

HttpResponse HttpClient::put(std::string_view target, const nlohmann::json& body,
                             const Headers& headers) {
    return request("PUT", target, body.dump(), headers);
}

const std::optional<std::string>& HttpClient::session_cookie() const { return impl_->cookie; }

void HttpClient::set_session_cookie(std::optional<std::string> token) {
    impl_->cookie = std::move(token);
}

std::string HttpClient::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }

int HttpClient::connections_opened() const { return impl_->connections; }

RawConnection::RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed peer into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string RawConnection::read_until_closed(std::chrono::milliseconds timeout) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Recomputed on each pass, so a server that trickles bytes cannot stretch the total wait
        // beyond the timeout. The cast truncates, so less than a millisecond left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd poll_fd{fd_, POLLIN, 0};
        if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd poll_fd{fd_, POLLIN, 0};
        if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        // poll also wakes for end of stream and for errors; recv then gives 0 or -1, while real
        // data is dropped and the wait goes on.
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
}

bool RawConnection::readable(std::chrono::milliseconds timeout) {
    pollfd poll_fd{fd_, POLLIN, 0};
    return ::poll(&poll_fd, 1, static_cast<int>(timeout.count())) > 0;
}

int status_of(std::string_view raw_response) {
    constexpr std::string_view prefix = "HTTP/1.1 ";
    // Needs the 9 characters of the prefix plus 3 for the code: "HTTP/1.1 404 Not Found" gives
    // 404, while a cut-off "HTTP/1.1 40" gives 0.
    if (!raw_response.starts_with(prefix) || raw_response.size() < prefix.size() + 3) return 0;
    return std::stoi(std::string(raw_response.substr(prefix.size(), 3)));
}

}  // namespace pitchwell::testkit
