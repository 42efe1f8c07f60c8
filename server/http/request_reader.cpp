/*
 * Feeds received bytes to a Beast parser and tells the caller after each parse() whether to read
 * more, look at the header, take the request or refuse it. Bytes enter buffer_ through prepare()
 * and commit(), pass through Parser's callbacks into its request, and leave through take(), which
 * installs a fresh parser. The callbacks judge fields and body pieces as Beast reports them, while
 * parse() judges the bytes Beast has not consumed yet. A refusal is final for the connection:
 * parser and buffer stay where they stopped.
 */
#include "request_reader.h"

#include <algorithm>
#include <optional>
#include <string>

#include "header_text.h"

namespace beast = boost::beast;
namespace beast_http = boost::beast::http;

namespace pitchwell::http {
namespace {

constexpr Refusal kMalformed{400, "Bad request"};
constexpr Refusal kHeaderTooLarge{431, "Request header too large"};
constexpr Refusal kBodyTooLarge{413, "Request body too large"};
constexpr Refusal kImportTooLarge{413, "Import file too large (10 MiB at most)"};

// False for empty text, so a Content-Length without a value is refused like one with a sign or a
// comma.
bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool folds_a_header_line(std::string_view pending) {
    // The section ends at the first empty line; pending starts at a line's beginning.
    const std::size_t end =
        pending.starts_with("\r\n") ? 0 : std::min(pending.find("\r\n\r\n"), pending.size());
    // Looks at the byte after each line end. In "A: b\r\n c" the CRLF is at 4 and the space at 6,
    // so the line is folded. Stopping at the empty line keeps a body that begins with a space from
    // counting.
    for (std::size_t at = pending.find("\r\n"); at < end; at = pending.find("\r\n", at + 2)) {
        if (at + 2 < pending.size() && (pending[at + 2] == ' ' || pending[at + 2] == '\t')) {
            return true;
        }
    }
    return false;
}

bool starts_last_chunk(std::string_view pending) {
    if (pending.starts_with("\r\n")) pending.remove_prefix(2);
    std::size_t digits = 0;
    while (digits < pending.size() && is_hex_digit(pending[digits])) ++digits;
    // Digits that run to the end of the bytes may go on: "0" could still become "0A", so the
    // answer waits for the byte after them. "\r\n0\r\n" gives true, "10\r\n" false.
    if (digits == 0 || digits == pending.size()) return false;
    const bool zero = pending.substr(0, digits).find_first_not_of('0') == std::string_view::npos;
    const char next = pending[digits];
    return zero && (next == ';' || next == ' ' || next == '\t' || next == '\r');
}

// Beast's request parser with this server's rules on top. Trailer fields are counted and
// dropped: they are never mixed into the header, where a check might read them.
class RequestReader::Parser final : public beast_http::basic_parser<true> {
  public:
    Parser(const RequestLimits& limits, bool pause_before_large_body)
        : limits_(limits), pause_before_large_body_(pause_before_large_body) {
        header_limit(limits.header_bytes);
        body_limit(limits.body_bytes);
        // Lets one put() go on from the header into the body instead of returning after each
        // element.
        eager(true);
    }

    Request request;
    std::optional<Refusal> refusal;
    Refusal body_too_large = kBodyTooLarge;
    // Its body may be larger than the others' (an import), and the reader pauses before it until
    // resumed.
    bool large_body = false;
    // A request that is already done at the end of its header has no body to wait for, so it goes
    // straight to Complete.
    bool paused() const { return large_body && is_header_done() && !is_done() && !resumed_; }
    void resume() {
        resumed_ = true;
        eager(true);
    }

  private:
    // A Beast error code cannot carry a status and a message, so they are kept in `refusal`; the
    // error code only makes put() stop.
    void refuse(beast::error_code& ec, Refusal why) {
        refusal = why;
        ec = beast_http::error::bad_value;
    }

    void on_request_impl(beast_http::verb method, std::string_view method_text,
                         std::string_view target, int version, beast::error_code&) override {
        if (method == beast_http::verb::unknown) {
            request.method_string(method_text);
        } else {
            request.method(method);
        }
        request.target(target);
        request.version(version);
        // Set before the fields, whose Content-Length Beast checks against the limit.
        if (method == beast_http::verb::post &&
            target.substr(0, target.find('?')) == "/api/results/import") {
            // The query is cut off before the comparison, so an import with "?x=1" gets the larger
            // limit too.
            body_limit(limits_.import_body_bytes);
            body_too_large = kImportTooLarge;
            // Not eager: put() then returns at the end of the header, before reading the body.
            large_body = pause_before_large_body_;
            if (large_body) eager(false);
        }
    }

    void on_response_impl(int, std::string_view, int, beast::error_code& ec) override {
        ec = beast_http::error::bad_method;
    }

    void on_field_impl(beast_http::field field, std::string_view name, std::string_view value,
                       beast::error_code& ec) override {
        if (is_header_done()) {
            // Trailer fields come through the same callback as header fields. The 4 stands for ":
            // " and the line end, so "A: b" counts 6 bytes.
            trailer_bytes_ += name.size() + value.size() + 4;
            if (trailer_bytes_ > limits_.trailer_bytes) {
                refuse(ec, {431, "Request trailers too large"});
            }
            return;
        }
        switch (field) {
            case beast_http::field::host:
                if (++hosts_ > 1) return refuse(ec, {400, "More than one Host header"});
                break;
            case beast_http::field::content_length:
                // One plain number: a list, even of equal values, is read differently elsewhere.
                if (++lengths_ > 1 || !is_digits(value)) {
                    return refuse(ec, {400, "Invalid Content-Length"});
                }
                break;
            case beast_http::field::transfer_encoding:
                ++codings_fields_;
                // Values of repeated fields are joined into one list, which on_header_impl judges
                // once the header is complete.
                if (!codings_.empty()) codings_ += ',';
                codings_.append(value);
                break;
            default:
                break;
        }
        request.insert(field, name, value);
    }

    void on_header_impl(beast::error_code& ec) override {
        if (codings_fields_ == 0) return;
        if (lengths_ > 0) return refuse(ec, {400, "Both Content-Length and Transfer-Encoding"});
        std::string_view rest = codings_;
        int chunked = 0;
        bool unknown = false;
        while (!rest.empty()) {
            const std::string_view coding = trim(next_item(rest, ','));
            if (equal_ignoring_case(coding, "chunked")) {
                ++chunked;
            } else if (!coding.empty()) {
                unknown = true;
            }
        }
        if (unknown) return refuse(ec, {501, "Transfer-Encoding not supported"});
        // Only a single field holding exactly the 7 letters of "chunked" passes. "chunked,
        // chunked" fails on the count, and "chunked," on its length of 8, as empty list items are
        // skipped above.
        if (chunked != 1 || codings_fields_ != 1 || trim(codings_).size() != 7) {
            return refuse(ec, {400, "Invalid Transfer-Encoding"});
        }
    }

    // Room for the whole body is made when its first bytes come, not before: a request refused
    // on its header never holds it.
    void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                           beast::error_code&) override {
        // A chunked body has no length, so length_ stays 0 and the string grows as chunks arrive.
        if (length) length_ = static_cast<std::size_t>(*length);
    }

    std::size_t on_body_impl(std::string_view body, beast::error_code&) override {
        // The body is empty only at its first piece, so the reservation is made once and later
        // pieces are appended without reallocating.
        if (request.body().empty()) request.body().reserve(length_);
        request.body().append(body);
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, std::string_view extensions,
                              beast::error_code& ec) override {
        if (extensions.size() > limits_.chunk_line_bytes) {
            refuse(ec, {400, "Chunk extensions too long"});
        }
    }

    std::size_t on_chunk_body_impl(std::uint64_t, std::string_view body,
                                   beast::error_code&) override {
        request.body().append(body);
        return body.size();
    }

    void on_finish_impl(beast::error_code&) override {}

    // Refers to the reader's own limits_, which must therefore outlive the parser; the reader
    // cannot be copied, and declares limits_ before parser_.
    const RequestLimits& limits_;
    const bool pause_before_large_body_;
    bool resumed_ = false;
    std::size_t length_ = 0;
    int hosts_ = 0;
    int lengths_ = 0;
    int codings_fields_ = 0;
    std::string codings_;
    std::size_t trailer_bytes_ = 0;
};

RequestReader::RequestReader(RequestLimits limits, bool pause_before_large_body)
    : limits_(limits),
      pause_before_large_body_(pause_before_large_body),
      buffer_(limits.buffer_bytes()),
      parser_(std::make_unique<Parser>(limits_, pause_before_large_body_)) {}

RequestReader::~RequestReader() = default;

boost::asio::mutable_buffer RequestReader::prepare() {
    // flat_buffer throws when asked for more than its maximum, so the request is cut to the room
    // left. With the default limits that maximum is 8 + 16 + 4 = 28 KiB.
    const std::size_t room = buffer_.max_size() - buffer_.size();
    constexpr std::size_t kReadBytes = 16 * 1024;
    return buffer_.prepare(std::min(room, kReadBytes));
}

void RequestReader::commit(std::size_t bytes) { buffer_.commit(bytes); }

RequestReader::State RequestReader::refuse(Refusal refusal) {
    refusal_ = refusal;
    return State::Refused;
}

// Loops while Beast consumes bytes, since one put() may stop between elements. The checks after
// the loop apply to what Beast left waiting for more input.
RequestReader::State RequestReader::parse() {
    while (buffer_.size() > 0) {
        // Tested before put(), so calling parse() again without resume() gives Header again and no
        // body byte is consumed.
        if (parser_->paused()) return State::Header;
        const auto pending = buffer_.data();
        const std::string_view text(static_cast<const char*>(pending.data()), pending.size());
        // Must come before put(), because Beast accepts a folded line and joins it to the field's
        // value.
        if (!parser_->is_header_done() && folds_a_header_line(text)) {
            return refuse({400, "Folded header lines are not accepted"});
        }
        beast::error_code ec;
        const std::size_t used = parser_->put(pending, ec);
        buffer_.consume(used);
        // Comes before the error codes: refuse() also sets bad_value, which would otherwise be
        // answered as a plain "Bad request".
        if (parser_->refusal) return refuse(*parser_->refusal);
        if (ec == beast_http::error::header_limit) return refuse(kHeaderTooLarge);
        if (ec == beast_http::error::body_limit) return refuse(parser_->body_too_large);
        if (ec && ec != beast_http::error::need_more) return refuse(kMalformed);
        // Bytes after the request stay in buffer_ for the next parser.
        if (parser_->is_done()) return State::Complete;
        // Without progress the same bytes would be offered forever; they wait for the next
        // commit().
        if (used == 0) break;
    }
    if (parser_->paused()) return State::Header;
    // Waiting for more: only a line is ever held here (body bytes are taken as they come), and
    // none may grow past its limit, however slowly it arrives.
    const auto pending = buffer_.data();
    const std::string_view text(static_cast<const char*>(pending.data()), pending.size());
    if (parser_->is_header_done()) {
        // Room for the CRLF after the previous chunk's data and a 64-bit size in hex.
        const std::size_t line = limits_.chunk_line_bytes + 2 + 16 + 2;
        if (starts_last_chunk(text)) {
            // The last chunk's line and the trailers wait in the buffer together, so they share
            // one allowance: by default 1044 for the line, 8192 for the fields and 2 for the final
            // CRLF, 9238 bytes in all.
            if (text.size() > line + limits_.trailer_bytes + 2) {
                return refuse({431, "Request trailers too large"});
            }
        } else if (text.size() > line) {
            return refuse({400, "Chunk extensions too long"});
        }
    }
    // With a full buffer prepare() has no room to offer, so waiting for more bytes could never
    // end.
    if (buffer_.size() >= buffer_.max_size()) {
        return refuse(parser_->is_header_done() ? parser_->body_too_large : kHeaderTooLarge);
    }
    return State::NeedMore;
}

void RequestReader::resume() { parser_->resume(); }

// Call it after Complete. The request is moved out before its parser is replaced, and the new
// parser starts with fresh counters and not resumed, so the next import pauses again. buffer_ is
// left alone because it may hold the next request.
Request RequestReader::take() {
    Request request = std::move(parser_->request);
    parser_ = std::make_unique<Parser>(limits_, pause_before_large_body_);
    return request;
}

const Request& RequestReader::partial() const { return parser_->request; }

// Both tests are needed: the parser may have consumed the start of a request and left the buffer
// empty, or pipelined bytes may wait that the new parser has not seen.
bool RequestReader::idle() const { return buffer_.size() == 0 && !parser_->got_some(); }

}  // namespace pitchwell::http
