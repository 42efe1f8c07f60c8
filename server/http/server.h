#pragma once
// The HTTP/1.1 server: a few network threads serve any number of keep-alive connections; /api
// work runs on a separate pool so a slow password hash never holds up file requests.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "router.h"

namespace pitchwell::http {

struct ServerLimits {
    std::uint32_t header_bytes = 8 * 1024;  // request line and headers
    std::uint64_t body_bytes = 16 * 1024;
    // For a whole request, idle keep-alive wait included: a client that trickles bytes is dropped.
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{30000};
    int max_connections = 256;
    int network_threads = 2;
    int api_threads = 8;
};

class Server {
  public:
    explicit Server(ServerLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on a loopback address; returns the port (useful when 0 was asked for).
    // Throws boost::system::system_error, e.g. when the port is in use.
    std::uint16_t listen(const std::string& host, std::uint16_t port);

    // Serves with `router` until SIGTERM or SIGINT, then lets running /api work finish. The
    // threads start here, after listening, so that readiness is announced as early as possible.
    void run(const Router& router);

    // What every connection shares.
    struct Context {
        ServerLimits limits;
        std::optional<boost::asio::thread_pool> api_pool;
        std::atomic<int> open_connections{0};
        const Router* router = nullptr;
    };

  private:
    void accept();

    // Declared first so it is destroyed last: connections still queued in io_ when it goes
    // release their count in it.
    Context context_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::signal_set signals_;
};

}  // namespace pitchwell::http
