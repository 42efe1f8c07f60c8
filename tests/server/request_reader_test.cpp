// Reading requests from a connection's bytes: strict HTTP/1.1, and no way to make a connection
// hold more than its limits, however the bytes are cut up.

#include "http/request_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace pitchwell::http;

namespace {

using State = RequestReader::State;

struct Outcome {
    State state = State::NeedMore;
    unsigned status = 0;    // of a refusal
    std::size_t taken = 0;  // bytes the reader took in before it stopped
    std::vector<Request> requests;
};

// Feeds `bytes` to a fresh reader `piece` bytes at a time, taking every complete request, until
// all is fed or the reader refuses.
Outcome read(std::string_view bytes, std::size_t piece = 1 << 20, RequestLimits limits = {}) {
    RequestReader reader(limits);
    Outcome outcome;
    while (!bytes.empty()) {
        auto room = reader.prepare();
        // The smallest of the piece size, the room the reader offers and what is left, so the copy
        // overruns neither side.
        const std::size_t n = std::min({piece, room.size(), bytes.size()});
        // A reader that offers no room would otherwise keep this loop going forever without
        // progress.
        if (n == 0) break;
        std::memcpy(room.data(), bytes.data(), n);
        reader.commit(n);
        bytes.remove_prefix(n);
        outcome.taken += n;
        // One piece can complete several requests, so parsing goes on after each take until the
        // reader is idle, needs more bytes or refuses. An idle reader is not parsed again and
        // counts as NeedMore.
        for (outcome.state = reader.parse(); outcome.state == State::Complete;
             outcome.state = reader.idle() ? State::NeedMore : reader.parse()) {
            outcome.requests.push_back(reader.take());
        }
        if (outcome.state == State::Refused) {
            outcome.status = reader.refusal().status;
            break;
        }
    }
    return outcome;
}

// Each line in `headers` must bring its own CRLF. The one added here is the blank line that ends
// the header.
std::string post(std::string_view headers, std::string_view body = "") {
    return "POST /api/results HTTP/1.1\r\nHost: h\r\n" + std::string(headers) + "\r\n" +
           std::string(body);
}

TEST(RequestReaderTest, AmbiguousRequestsAreRefused) {
    // A transfer coding other than chunked gets 501, while malformed, repeated or contradictory
    // framing gets 400. The contradiction weighs more: gzip together with a Content-Length gets
    // 400, not 501.
    const std::pair<std::string, unsigned> cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", 400},
        {post("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"), 501},
        {post("Transfer-Encoding: gzip\r\n", "0\r\n\r\n"), 501},
        {post("Transfer-Encoding: identity\r\n"), 501},
        {post("Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n"), 400},
        {post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400},
        {post("Transfer-Encoding: ,chunked\r\n", "0\r\n\r\n"), 400},
        {post("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400},
        {post("Transfer-Encoding: chunked\r\nContent-Length: 2\r\n", "0\r\n\r\n"), 400},
        {post("Transfer-Encoding: gzip\r\nContent-Length: 2\r\n", "{}"), 400},
        {post("Content-Length: 2, 2\r\n", "{}"), 400},
        {post("Content-Length: 2\r\nContent-Length: 2\r\n", "{}"), 400},
        {post("Content-Length: +2\r\n", "{}"), 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nX-A: one\r\n two\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nX-A: one\r\n\ttwo\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n Host: h\r\n\r\n", 400},
        {"NOT AN HTTP REQUEST\r\n\r\n", 400},
        {"HTTP/1.1 200 OK\r\n\r\n", 400},
    };
    for (const auto& [request, status] : cases) {
        // The verdict must be the same whether the request comes at once or byte by byte.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1}}) {
            SCOPED_TRACE(request + " in pieces of " + std::to_string(piece));
            const Outcome outcome = read(request, piece);
            EXPECT_EQ(outcome.state, State::Refused);
            EXPECT_EQ(outcome.status, status);
            EXPECT_TRUE(outcome.requests.empty());
        }
    }
}

TEST(RequestReaderTest, PlainRequestsAreReadWholeAndInOrder) {
    // Its lines begin with blanks or a tab after a CRLF, just like a folded header line, yet
    // inside a body they must be accepted.
    const std::string pretty = "{\r\n  \"a\": 1,\r\n\t\"b\": 2\r\n}";
    // The chunks of 3 and 5 bytes join to the 8 bytes of {"a": 1}, with the cut inside the key.
    // The trailer repeats Host with another value to show that it can't replace the real one.
    const std::string chunked = post("Transfer-Encoding: Chunked\r\n",
                                     "3;name=value\r\n{\"a\r\n5\r\n\": 1}\r\n0\r\nX-Trailer: t\r\n"
                                     "Host: elsewhere\r\n\r\n");
    // Three requests back to back, so the end of each body has to be found exactly for the next
    // one to be read.
    const std::string bytes =
        post("Content-Length: " + std::to_string(pretty.size()) + "\r\n", pretty) + chunked +
        "GET /x HTTP/1.1\r\nHost: h\r\nX-Long: a  b\r\n\r\n";
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE(piece);
        const Outcome outcome = read(bytes, piece);
        EXPECT_EQ(outcome.state, State::NeedMore);
        ASSERT_EQ(outcome.requests.size(), 3u);
        EXPECT_EQ(outcome.requests[0].body(), pretty);
        EXPECT_EQ(outcome.requests[1].body(), "{\"a\": 1}");
        // Trailer fields never join the header.
        EXPECT_EQ(outcome.requests[1]["Host"], "h");
        EXPECT_EQ(outcome.requests[1].count("X-Trailer"), 0u);
        EXPECT_EQ(outcome.requests[2].target(), "/x");
        EXPECT_EQ(outcome.requests[2]["X-Long"], "a  b");
    }
}

// The attack of a client that never ends a line: whether the bytes come at once or a few at a
// time, the reader refuses after taking in little more than the limit.
TEST(RequestReaderTest, EndlessLinesAreRefusedNearTheirLimit) {
    const RequestLimits limits;
    const std::string endless_extension = "2;e=" + std::string(1 << 20, 'a');
    const std::string endless_trailer = "X-T: " + std::string(1 << 20, 'a');
    // Here no single line is long. Only the sum of the fields passes the limit.
    const std::string many_trailers = [] {
        std::string fields;
        while (fields.size() < (1 << 20)) fields += "X-T: aaaaaaaaaaaaaaaa\r\n";
        return fields;
    }();
    struct Case {
        const char* name;
        std::string bytes;
        unsigned status;
        std::size_t most_taken;
    };
    const std::string chunked = post("Transfer-Encoding: chunked\r\n");
    // The 64 bytes are slack for the chunk size, the line ends and the first characters of the
    // line.
    const std::size_t line = limits.chunk_line_bytes + 64;
    // The 7 in the second case is the length of the complete chunk before the endless line: "2",
    // CRLF, "{}", CRLF. In the last case the sizes are hexadecimal: 4000 is 16384 bytes, and the
    // one-byte chunk after it makes 16385, which must be refused although no total was announced.
    const Case cases[] = {
        {"first chunk line", chunked + endless_extension, 400, chunked.size() + line},
        {"later chunk line", chunked + "2\r\n{}\r\n" + endless_extension, 400,
         chunked.size() + 7 + line},
        {"last chunk line", chunked + "0;" + std::string(1 << 20, 'a'), 431,
         chunked.size() + line + limits.trailer_bytes},
        {"one trailer field", chunked + "0\r\n" + endless_trailer, 431,
         chunked.size() + line + limits.trailer_bytes},
        {"many trailer fields", chunked + "0\r\n" + many_trailers, 431,
         chunked.size() + line + limits.trailer_bytes},
        {"header field", "GET / HTTP/1.1\r\nX-Pad: " + std::string(1 << 20, 'a'), 431,
         2 * limits.header_bytes},
        {"chunked body", chunked + "4000\r\n" + std::string(0x4000, ' ') + "\r\n1\r\n ", 413,
         chunked.size() + 0x4000 + 64},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{512}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            // Uses the same limits from which the bounds above were worked out.
            const Outcome outcome = read(c.bytes, piece, limits);
            EXPECT_EQ(outcome.state, State::Refused);
            EXPECT_EQ(outcome.status, c.status);
            // At most one read past the limit: the reader takes 16 KiB at a time.
            EXPECT_LE(outcome.taken, c.most_taken + std::min<std::size_t>(piece, 16 * 1024));
        }
    }
}

TEST(RequestReaderTest, ExtensionsAndTrailersWithinTheirLimitsAreRead) {
    const RequestLimits limits;
    // Together with the ";e=" before it, the extension is exactly chunk_line_bytes long, the
    // longest that this test expects to pass.
    const std::string extension(limits.chunk_line_bytes - 3, 'e');
    std::string trailers;
    // Each field is 28 bytes: 5 for the name, 21 for the value and 2 for the line end. Stopping 32
    // short keeps the total under the limit with room for the closing blank line.
    while (trailers.size() + 32 < limits.trailer_bytes)
        trailers += "X-T: " + std::string(21, 't') + "\r\n";
    const Outcome outcome = read(post("Transfer-Encoding: chunked\r\n",
                                      "2;e=" + extension + "\r\n{}\r\n0\r\n" + trailers + "\r\n"),
                                 512, limits);
    ASSERT_EQ(outcome.requests.size(), 1u);
    EXPECT_EQ(outcome.requests[0].body(), "{}");
}

TEST(RequestReaderTest, FoldingIsFoundOnlyInTheHeaderSection) {
    // A blank line ends the header section, so indented JSON after it is no folding, even when the
    // pending bytes begin with that blank line. The text may also start in the middle of a header,
    // without a request line.
    const std::pair<const char*, bool> cases[] = {
        {"GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", true},
        {"A: b\r\n\tc\r\n", true},
        {"A: b\r\nB: c\r\n\r\n", false},
        {"A: b\r\n\r\n {\r\n \"x\": 1}", false},
        {"\r\n {\r\n \"x\": 1}", false},
        {"A: b\r\n", false},
        {"", false},
    };
    for (const auto& [pending, folds] : cases) {
        EXPECT_EQ(folds_a_header_line(pending), folds) << pending;
    }
}

// Feeds all of `bytes` to a reader that pauses before large bodies; gives the state parse() ends
// in and the reader.
std::pair<State, std::unique_ptr<RequestReader>> paused_reader(std::string_view bytes) {
    // The second argument turns the pausing on. The reader made by read() above leaves it out.
    auto reader = std::make_unique<RequestReader>(RequestLimits{}, true);
    auto room = reader->prepare();
    // Everything is copied in one go, so `bytes` must fit into the room the reader first offers.
    // The requests used here are short.
    std::memcpy(room.data(), bytes.data(), bytes.size());
    reader->commit(bytes.size());
    const State state = reader->parse();
    return {state, std::move(reader)};
}

TEST(RequestReaderTest, AnImportStopsAfterItsHeaderUntilResumed) {
    const std::string body = R"({"format": "pitchwell-results"})";
    const std::string head = "POST /api/results/import HTTP/1.1\r\nHost: h\r\nCookie: c=1\r\n";
    // The chunk size 1f is hexadecimal for 31, the length of `body`, and has to change with it.
    const std::string cases[] = {
        head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        head + "Transfer-Encoding: chunked\r\n\r\n" + "1f\r\n" + body + "\r\n0\r\n\r\n",
    };
    for (const std::string& bytes : cases) {
        auto [state, reader] = paused_reader(bytes);
        ASSERT_EQ(state, State::Header) << bytes;
        EXPECT_EQ(reader->partial()["Cookie"], "c=1");
        EXPECT_EQ(reader->partial().body(), "");  // none of it read yet
        // Parsing again without resume() must stay at the header, although the body is already in
        // the buffer.
        EXPECT_EQ(reader->parse(), State::Header) << "read on without being resumed";
        reader->resume();
        // No more bytes are fed after the resume: the body that came along with the header is
        // enough to complete the request.
        ASSERT_EQ(reader->parse(), State::Complete) << bytes;
        EXPECT_EQ(reader->take().body(), body);
    }
}

TEST(RequestReaderTest, OnlyALargeBodyWithSomethingToReadIsPausedFor) {
    // Each case lacks one condition for a pause: the import has an empty body, the second goes to
    // another path, and the last is a GET without a body.
    const std::string cases[] = {
        "POST /api/results/import HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n",
        "POST /api/results HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}",
        "GET /api/results/import HTTP/1.1\r\nHost: h\r\n\r\n",
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(paused_reader(bytes).first, State::Complete) << bytes;
    }
    // Nor does a reader that was not asked to pause.
    const std::string import =
        "POST /api/results/import HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}";
    // read() never calls resume(), so a pause here would leave the list of requests empty.
    const Outcome outcome = read(import);
    ASSERT_EQ(outcome.requests.size(), 1u);
    EXPECT_EQ(outcome.requests[0].body(), "{}");
}

TEST(RequestReaderTest, TheLastChunkIsTheZeroSizedOne) {
    // The text may begin with the CRLF that closes the previous chunk's data. Several zeros still
    // make zero, and a semicolon or blank ends the number before the line is complete. A lone "0"
    // is undecided, since another digit may follow.
    const std::pair<const char*, bool> cases[] = {
        {"0\r\n", true},    {"\r\n000;x=1", true}, {"\r\n0\r\nX-T: t", true},
        {"0 ;x\r\n", true}, {"10\r\n", false},     {"\r\n2;e=aaaa", false},
        {"0", false},       {"\r\n", false},       {"", false},
        {"x0\r\n", false},
    };
    for (const auto& [pending, last] : cases) {
        EXPECT_EQ(starts_last_chunk(pending), last) << pending;
    }
}

}  // namespace
