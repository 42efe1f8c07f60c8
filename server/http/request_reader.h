#pragma once
// Turns the bytes a connection receives into requests, holding them to strict HTTP/1.1 and to
// fixed sizes: nothing a client sends can make one connection hold more than a bounded amount of
// memory, and no request can be read in two ways (one Host, one length, no folded lines, no
// transfer coding but a lone "chunked").
//
// Beast's parser does the reading; the rules it leaves open are kept here. No I/O: the caller
// reads into prepare(), hands the count to commit(), and calls parse().

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>
#include <string_view>

namespace pitchwell::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

struct RequestLimits {
    std::uint32_t header_bytes = 8 * 1024;  // request line and header fields
    std::uint64_t body_bytes = 16 * 1024;
    // POST /api/results/import takes an exported results file.
    std::uint64_t import_body_bytes = 10 * 1024 * 1024;
    std::size_t chunk_line_bytes = 1024;   // one chunk's size line, extensions included
    std::size_t trailer_bytes = 8 * 1024;  // the fields after the last chunk
    // The most one connection keeps of what it has received and not yet parsed.
    std::size_t buffer_bytes() const { return header_bytes + body_bytes + 4 * 1024; }
};

// Why a request is answered with an error and its connection closed.
struct Refusal {
    unsigned status = 400;
    std::string_view message;
};

// Whether the unparsed start of a header section (from a field, or from the request line)
// continues a field on the next line (obsolete line folding) before the section ends. Pure.
bool folds_a_header_line(std::string_view pending);

// Whether the unparsed bytes after a chunked body's last chunk data start the last chunk, whose
// line the trailer fields follow ("0", with extensions, after the CRLF that ends the data). Pure.
bool starts_last_chunk(std::string_view pending);

class RequestReader {
  public:
    // With `pause_before_large_body`, parse() stops when the header of a request whose body may
    // be larger than body_bytes (an import) is complete and that body is not, before reading any
    // of it: State::Header. The caller looks at partial() and calls resume() to read on, or
    // answers without the body and ends the connection.
    explicit RequestReader(RequestLimits limits, bool pause_before_large_body = false);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // Where the next bytes of the connection are read to: never more than the buffer may still
    // hold (empty when it is full, which parse() has then refused).
    boost::asio::mutable_buffer prepare();
    void commit(std::size_t bytes);

    enum class State { NeedMore, Header, Complete, Refused };
    // Parses what has been received. Complete: take() gives the request. Refused: refusal()
    // says why; nothing more is read from the connection. Header: see the constructor.
    State parse();
    // Reads on past the header that parse() stopped at; parse() then goes on with the body.
    void resume();

    // The complete request; the reader then waits for the next one, whose first bytes may
    // already have come (pipelining).
    Request take();
    Refusal refusal() const { return refusal_; }
    // What is known of the current request (its method and target once the request line came).
    const Request& partial() const;

    // No byte of the next request has come yet: the connection is idle.
    bool idle() const;

  private:
    class Parser;
    State refuse(Refusal refusal);

    RequestLimits limits_;
    bool pause_before_large_body_;
    boost::beast::flat_buffer buffer_;
    std::unique_ptr<Parser> parser_;
    Refusal refusal_;
};

}  // namespace pitchwell::http
