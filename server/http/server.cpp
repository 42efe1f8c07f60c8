#include "server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "log.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace pitchwell::http {
namespace {

using Clock = std::chrono::steady_clock;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket&& socket, Server::Context& context)
        : stream_(std::move(socket)), context_(context) {
        ++context_.open_connections;
    }
    ~Connection() { --context_.open_connections; }

    void start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
    }

  private:
    void read() {
        parser_.emplace();
        parser_->header_limit(context_.limits.header_bytes);
        parser_->body_limit(context_.limits.body_bytes);
        stream_.expires_after(context_.limits.read_timeout);
        beast_http::async_read(stream_, buffer_, *parser_,
                               beast::bind_front_handler(&Connection::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        if (ec == beast_http::error::end_of_stream) return close();
        if (ec == beast::error::timeout) {
            // An idle keep-alive connection simply ends; one that was sending is worth a note.
            if (buffer_.size() > 0 || parser_->got_some()) {
                log_problem("dropped a connection: request not received in time");
            }
            return;
        }
        if (ec == beast_http::error::body_limit) {
            return refuse(beast_http::status::payload_too_large, "Request body too large");
        }
        if (ec == beast_http::error::header_limit) {
            return refuse(beast_http::status::request_header_fields_too_large,
                          "Request header too large");
        }
        if (ec &&
            ec.category() ==
                beast_http::make_error_code(beast_http::error::bad_target).category() &&
            ec != beast_http::error::partial_message) {
            return refuse(beast_http::status::bad_request, "Bad request");
        }
        if (ec) return close();

        started_ = Clock::now();
        request_ = parser_->release();
        if (!Router::is_api(request_)) return write(context_.router->handle(request_));
        asio::post(*context_.api_pool, [self = shared_from_this()] {
            Response response = self->context_.router->handle(self->request_);
            asio::post(self->stream_.get_executor(),
                       [self, response = std::move(response)]() mutable {
                           self->write(std::move(response));
                       });
        });
    }

    // Answers a request that could not be read whole, then closes: the rest of it is unread.
    void refuse(beast_http::status status, std::string_view message) {
        started_ = Clock::now();
        if (parser_->is_header_done()) {
            request_ = parser_->release();
        } else {
            request_ = {};
            request_.method_string("-");
            request_.target("-");
        }
        write(error_response(status, message, 11, false));
    }

    void write(Response&& response) {
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        const std::string_view target = request_.target();
        log_request(request_.method_string(), target.substr(0, target.find('?')),
                    response.result_int(), ms);
        response_ = std::move(response);
        add_security_headers(*response_);
        stream_.expires_after(context_.limits.write_timeout);
        beast_http::async_write(
            stream_, *response_,
            beast::bind_front_handler(&Connection::on_write, shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t) {
        const bool keep_alive = response_->keep_alive();
        response_.reset();
        if (ec) return;
        if (!keep_alive) return close();
        read();
    }

    // Half-closes first so the client reads the whole answer before it sees the end.
    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        drain();
    }

    // Reads what the client still sends (the body of a refused request) until it closes, so
    // that closing does not reset the connection before the answer is read.
    void drain() {
        stream_.expires_after(std::chrono::seconds(1));
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (!ec && self->drained_ < kDrainLimit) self->drain();
                                });
    }

    static constexpr std::size_t kDrainLimit = 1 << 20;

    beast::tcp_stream stream_;
    Server::Context& context_;
    beast::flat_buffer buffer_;
    std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
    Request request_;
    std::optional<Response> response_;
    Clock::time_point started_;
    std::array<char, 4096> scratch_{};
    std::size_t drained_ = 0;
};

}  // namespace

Server::Server(ServerLimits limits)
    : io_(limits.network_threads), acceptor_(io_), signals_(io_, SIGINT, SIGTERM) {
    context_.limits = limits;
}

Server::~Server() {
    if (context_.api_pool) context_.api_pool->join();
}

std::uint16_t Server::listen(const std::string& host, std::uint16_t port) {
    const tcp::endpoint endpoint(asio::ip::make_address(host), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    return acceptor_.local_endpoint().port();
}

void Server::accept() {
    acceptor_.async_accept(
        asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                log_problem("accept failed: " + ec.message());
            } else if (context_.open_connections >= context_.limits.max_connections) {
                log_problem("refused a connection: too many open connections");
            } else {
                std::make_shared<Connection>(std::move(socket), context_)->start();
            }
            accept();
        });
}

void Server::run(const Router& router) {
    context_.router = &router;
    context_.api_pool.emplace(static_cast<std::size_t>(context_.limits.api_threads));
    signals_.async_wait([this](beast::error_code, int) {
        beast::error_code ignored;
        acceptor_.close(ignored);
        io_.stop();
    });
    accept();
    std::vector<std::thread> threads;
    for (int i = 1; i < context_.limits.network_threads; ++i)
        threads.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& thread : threads) thread.join();
    // Work already handed to the database finishes (and commits) before the program ends.
    context_.api_pool->join();
}

}  // namespace pitchwell::http
