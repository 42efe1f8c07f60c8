#include "server.h"

#include <malloc.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "header_text.h"
#include "log.h"
#include "pacing.h"
#include "stop_signals.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace pitchwell::http {

using Clock = std::chrono::steady_clock;

namespace {
class Connection;
}

struct Server::Context {
    ServerLimits limits;
    std::optional<asio::thread_pool> api_pool;
    std::optional<asio::thread_pool> password_pool;
    const Router* router = nullptr;

    // The open connections, each with whether it waits for a request and since when; guarded by
    // `mutex`. A connection leaves the list when it ends or is chosen to make room.
    std::mutex mutex;
    std::vector<Connection*> connections;

    // Only the accept strand uses these.
    RepeatedProblem refusals{"refused a connection: too many open connections",
                             std::chrono::seconds(10)};
    Backoff accept_backoff{std::chrono::milliseconds(10), std::chrono::milliseconds(1000)};
};

namespace {

// A large body (an import's, up to 10 MiB) goes once it is answered, not with the next request,
// and the C library gives the pages it has free back to the system.
void let_go_of_body(Request& request) {
    std::string().swap(request.body());
    malloc_trim(0);
}

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // Joins the list of open connections; the caller holds its lock.
    Connection(tcp::socket&& socket, Server::Context& context)
        : stream_(std::move(socket)),
          context_(context),
          reader_(context.limits.request, /*pause_before_large_body=*/true) {
        context_.connections.push_back(this);
    }

    ~Connection() {
        std::lock_guard lock(context_.mutex);
        std::erase(context_.connections, this);
    }

    void start() {
        asio::dispatch(stream_.get_executor(),
                       [self = shared_from_this()] { self->next_request(); });
    }

    // With the list locked: the connection to close to make room for a new one, if any waits
    // for a request; it leaves the list at once. Call close_to_make_room() on it after unlocking.
    static std::shared_ptr<Connection> take_longest_idle(Server::Context& context) {
        std::shared_ptr<Connection> longest;
        for (Connection* connection : context.connections) {
            if (!connection->idle_since_ ||
                (longest && *connection->idle_since_ >= *longest->idle_since_)) {
                continue;
            }
            // One whose end has begun is leaving the list anyway.
            if (auto alive = connection->weak_from_this().lock()) longest = std::move(alive);
        }
        if (longest) {
            longest->made_room_ = true;
            std::erase(context.connections, longest.get());
        }
        return longest;
    }

    void close_to_make_room() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            self->stream_.close();
        });
    }

  private:
    // Waits for the next request, which may already have come with the last one.
    void next_request() {
        stream_.expires_after(context_.limits.read_timeout);
        if (reader_.idle()) {
            set_idle(Clock::now());
            return read_more();
        }
        if (!set_busy()) return;
        parse();
    }

    void read_more() {
        stream_.async_read_some(
            reader_.prepare(), beast::bind_front_handler(&Connection::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t bytes) {
        if (ec == beast::error::timeout) {
            // An idle keep-alive connection simply ends; one that was sending is worth a note.
            if (!reader_.idle()) log_problem("dropped a connection: request not received in time");
            return;
        }
        if (ec == asio::error::eof && reader_.idle()) return close();
        if (ec) return;  // reset, closed to make room, or a request cut short
        if (!set_busy()) return;
        reader_.commit(bytes);
        parse();
    }

    void parse() {
        switch (reader_.parse()) {
            case RequestReader::State::NeedMore:
                return read_more();
            case RequestReader::State::Refused:
                return refuse(reader_.refusal());
            case RequestReader::State::Header:
                return admit();
            case RequestReader::State::Complete:
                return handle(reader_.take());
        }
    }

    // A request whose body may be large (an import) is judged on its header first, on the API
    // pool (it reads the session): an unknown user never gets 10 MiB read, nor a second import.
    void admit() {
        asio::post(*context_.api_pool, [self = shared_from_this()] {
            auto admission = self->context_.router->admit(self->reader_.partial());
            asio::post(self->stream_.get_executor(),
                       [self, admission = std::move(admission)]() mutable {
                           self->admitted(std::move(admission));
                       });
        });
    }

    void admitted(std::variant<ImportTurn, Response>&& admission) {
        if (auto* refusal = std::get_if<Response>(&admission)) {
            started_ = Clock::now();
            const Request& partial = reader_.partial();
            request_ = {};
            request_.method_string(partial.method_string());
            request_.target(partial.target());
            return write(std::move(*refusal));  // and the connection closes: the body is unread
        }
        turn_ = std::move(std::get<ImportTurn>(admission));
        reader_.resume();
        // A client that waits to be asked for the body (curl does for large ones) is asked now.
        if (equal_ignoring_case(trim(reader_.partial()[beast_http::field::expect]),
                                "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(
                stream_, asio::buffer(kContinue.data(), kContinue.size()),
                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    if (!ec) self->parse();
                });
        }
        parse();
    }

    void handle(Request&& request) {
        started_ = Clock::now();
        request_ = std::move(request);
        if (!Router::is_api(request_)) return write(context_.router->handle(request_));
        auto& pool =
            Router::hashes_a_password(request_) ? *context_.password_pool : *context_.api_pool;
        asio::post(pool, [self = shared_from_this()] {
            Reply reply = self->context_.router->handle(self->request_, std::move(self->turn_));
            if (self->request_.body().size() > self->context_.limits.request.body_bytes) {
                let_go_of_body(self->request_);
            }
            asio::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
                self->write(std::move(reply));
            });
        });
    }

    // Answers a request that cannot be read, then closes: the rest of it is unread.
    void refuse(const Refusal& refusal) {
        turn_ = {};  // an import refused partway through its body lets the next one in at once
        started_ = Clock::now();
        const Request& partial = reader_.partial();
        request_ = {};
        request_.method_string(partial.method_string().empty() ? "-" : partial.method_string());
        request_.target(partial.target().empty() ? "-" : partial.target());
        write(error_response(static_cast<beast_http::status>(refusal.status), refusal.message, 11,
                             false));
    }

    void write(Response&& response) { write(Reply{std::move(response), nullptr}); }

    void write(Reply&& reply) {
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        const std::string_view target = request_.target();
        log_request(request_.method_string(), target.substr(0, target.find('?')),
                    reply.response.result_int(), ms);
        response_ = std::move(reply.response);
        add_security_headers(*response_);
        stream_.expires_after(context_.limits.write_timeout);
        if (!reply.body_source) {
            return beast_http::async_write(
                stream_, *response_,
                beast::bind_front_handler(&Connection::on_write, shared_from_this()));
        }
        source_ = std::move(reply.body_source);
        serializer_.emplace(*response_);
        beast_http::async_write_header(
            stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec) self->next_piece();
            });
    }

    // A body from a source is asked for piece by piece on the API pool (the source reads the
    // database) and each piece written before the next is asked for, so the connection holds one
    // piece at a time however large the whole.
    void next_piece() {
        asio::post(*context_.api_pool, [self = shared_from_this()] {
            self->piece_.clear();
            bool more = false;
            try {
                more = self->source_->next(self->piece_);
            } catch (const std::exception& failure) {
                log_problem(std::string("answer cut short: ") + failure.what());
                self->source_.reset();
                return asio::post(self->stream_.get_executor(), [self] { self->cut_short(); });
            }
            // The last piece: the source goes here, off the network threads.
            if (!more) self->source_.reset();
            asio::post(self->stream_.get_executor(), [self, more] { self->write_piece(more); });
        });
    }

    void write_piece(bool more) {
        stream_.expires_after(context_.limits.write_timeout);
        const auto written = [self = shared_from_this(), more](beast::error_code ec, std::size_t) {
            if (ec) return;
            if (more) return self->next_piece();
            self->write_last_piece();
        };
        if (piece_.empty()) return written({}, 0);
        if (!response_->chunked()) return asio::async_write(stream_, asio::buffer(piece_), written);
        asio::async_write(stream_, beast_http::make_chunk(asio::buffer(piece_)), written);
    }

    void write_last_piece() {
        // Without chunks (HTTP/1.0) the end of the connection ends the body.
        if (!response_->chunked()) return on_write({}, 0);
        asio::async_write(stream_, beast_http::make_chunk_last(),
                          beast::bind_front_handler(&Connection::on_write, shared_from_this()));
    }

    // The status is sent already: a body that cannot be finished is ended with the connection,
    // so the client sees it cut short rather than complete.
    void cut_short() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    void on_write(beast::error_code ec, std::size_t) {
        const bool keep_alive = response_->keep_alive();
        serializer_.reset();
        response_.reset();
        if (ec) return;
        if (!keep_alive) return close();
        next_request();
    }

    // Half-closes first so the client reads the whole answer before it sees the end.
    void close() {
        // A connection on its way out is the first to go when room is needed.
        set_idle(Clock::time_point::min());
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

    void set_idle(Clock::time_point since) {
        std::lock_guard lock(context_.mutex);
        idle_since_ = since;
    }

    // False when the connection was closed to make room: whatever came since is dropped, as it
    // would have been had it come a moment later.
    bool set_busy() {
        std::lock_guard lock(context_.mutex);
        idle_since_.reset();
        return !made_room_;
    }

    static constexpr std::size_t kDrainLimit = 1 << 20;

    beast::tcp_stream stream_;
    Server::Context& context_;
    RequestReader reader_;
    Request request_;
    // The turn of an import, from its header's admission until it is answered.
    ImportTurn turn_;
    std::optional<Response> response_;
    std::optional<beast_http::response_serializer<beast_http::string_body>> serializer_;
    std::unique_ptr<TextSource> source_;
    std::string piece_;
    Clock::time_point started_;
    std::array<char, 4096> scratch_{};
    std::size_t drained_ = 0;
    // Guarded by context_.mutex.
    std::optional<Clock::time_point> idle_since_;
    bool made_room_ = false;
};

}  // namespace

Server::Server(ServerLimits limits)
    : context_(std::make_unique<Context>()),
      io_(limits.network_threads),
      accept_strand_(asio::make_strand(io_)),
      acceptor_(accept_strand_),
      accept_pause_(accept_strand_),
      refusal_line_(accept_strand_) {
    context_->limits = limits;
}

Server::~Server() {
    if (context_->api_pool) context_->api_pool->join();
    if (context_->password_pool) context_->password_pool->join();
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
    acceptor_.async_accept(asio::make_strand(io_),
                           [this](beast::error_code ec, tcp::socket socket) {
                               if (ec == asio::error::operation_aborted) return;
                               if (ec) return accept_failed(ec);
                               if (const auto failures = context_->accept_backoff.succeeded()) {
                                   log_problem("accepting connections again after " +
                                               std::to_string(failures) + " failed attempts");
                               }
                               admit(std::move(socket));
                               accept();
                           });
}

// Out of file descriptors (or kernel memory) the pending connection stays queued and accept()
// fails at once again: trying again only after a pause keeps that from spinning, and one line
// says it for the whole episode.
void Server::accept_failed(const boost::system::error_code& error) {
    if (!context_->accept_backoff.failing()) {
        log_problem("accept failed: " + error.message() + "; trying again after a pause");
    }
    accept_pause_.expires_after(context_->accept_backoff.failed());
    accept_pause_.async_wait([this](beast::error_code ec) {
        if (!ec) accept();
    });
}

void Server::admit(tcp::socket socket) {
    std::shared_ptr<Connection> room;
    std::shared_ptr<Connection> admitted;
    {
        std::lock_guard lock(context_->mutex);
        const bool full =
            static_cast<int>(context_->connections.size()) >= context_->limits.max_connections;
        if (full) room = Connection::take_longest_idle(*context_);
        if (!full || room) admitted = std::make_shared<Connection>(std::move(socket), *context_);
    }
    if (room) room->close_to_make_room();
    if (admitted) return admitted->start();
    refused();  // the socket closes as it goes
}

void Server::refused() {
    if (auto line = context_->refusals.occurred(Clock::now())) return log_problem(*line);
    const auto due = context_->refusals.due();
    if (!due || refusal_line_.expiry() == *due) return;
    refusal_line_.expires_at(*due);
    refusal_line_.async_wait([this](beast::error_code ec) {
        if (ec) return;
        if (auto line = context_->refusals.flush(Clock::now())) log_problem(*line);
    });
}

void Server::run(const Router& router) {
    context_->router = &router;
    context_->api_pool.emplace(static_cast<std::size_t>(context_->limits.api_threads));
    context_->password_pool.emplace(static_cast<std::size_t>(context_->limits.password_threads));
    const StopSignalWaiter stop_signals([this] { io_.stop(); });
    asio::post(accept_strand_, [this] { accept(); });
    std::vector<std::thread> threads;
    for (int i = 1; i < context_->limits.network_threads; ++i)
        threads.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& thread : threads) thread.join();
    // Work already handed to the database finishes (and commits) before the program ends.
    // Log-ins and registrations not yet begun are dropped: none was answered or stored, and
    // during a flood of log-ins each would first wait its turn.
    context_->password_pool->stop();
    context_->api_pool->join();
    context_->password_pool->join();
    // The dropped ones' connections go now, while what their sockets belong to is still there.
    context_->password_pool.reset();
}

}  // namespace pitchwell::http
