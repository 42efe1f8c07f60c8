#pragma once
// The HTTP/1.1 server: a few network threads serve any number of keep-alive connections; /api
// work runs on a separate pool so a slow request never holds up file requests, and requests that
// hash a password (log in, register) on a small pool of their own, so a flood of them never
// holds up the rest of the API.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "request_reader.h"
#include "router.h"

namespace pitchwell::http {

struct ServerLimits {
    RequestLimits request;
    // For a whole request, idle keep-alive wait included: a client that trickles bytes is dropped.
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{30000};
    // At the cap the longest-idle keep-alive connection makes room for a new one; a new one is
    // refused only when every connection is in the middle of a request.
    int max_connections = 256;
    int network_threads = 2;
    int api_threads = 8;
    // As many as the password hashes computed at once (Passwords).
    int password_threads = 2;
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
    // The caller blocks both signals (block_stop_signals) before it starts any thread.
    void run(const Router& router);

    struct Context;  // what every connection shares

  private:
    void accept();
    void admit(boost::asio::ip::tcp::socket socket);
    void accept_failed(const boost::system::error_code& error);
    void refused();

    // Declared first so it is destroyed last: connections still queued in io_ when it goes
    // leave its list of connections.
    std::unique_ptr<Context> context_;
    boost::asio::io_context io_;
    // Accepting, its pauses and its log lines take turns on one strand.
    boost::asio::strand<boost::asio::io_context::executor_type> accept_strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer accept_pause_;
    boost::asio::steady_timer refusal_line_;
};

}  // namespace pitchwell::http
