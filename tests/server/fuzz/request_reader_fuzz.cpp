// Fuzz target: the bytes of one connection, cut into pieces whose size the first byte picks, read
// as requests under small limits. No input may crash the reader, make it hold more than its
// buffer, or give a request whose body is over the limits, whether or not it pauses before a
// large body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/request_reader.h"

using pitchwell::http::RequestLimits;
using pitchwell::http::RequestReader;

namespace {

// Reads the whole input in pieces of `piece` bytes. With `pause`, the reader stops after the
// header of a request that may carry a large body, as the server's import does, and is told to
// read on.
void read_connection(const std::uint8_t* data, std::size_t size, std::size_t piece, bool pause) {
    RequestLimits limits;
    limits.header_bytes = 512;
    limits.body_bytes = 256;
    limits.import_body_bytes = 1024;
    limits.chunk_line_bytes = 64;
    limits.trailer_bytes = 128;
    RequestReader reader(limits, pause);
    std::size_t taken = 0;
    bool resumed = false;  // the current request's header has been stopped at
    while (taken < size) {
        const auto room = reader.prepare();
        const std::size_t n = std::min({piece, room.size(), size - taken});
        if (n == 0) std::abort();  // a full buffer must have been refused
        std::memcpy(room.data(), data + taken, n);
        reader.commit(n);
        taken += n;
        auto state = reader.parse();
        while (state == RequestReader::State::Complete || state == RequestReader::State::Header) {
            if (state == RequestReader::State::Header) {
                // Only a reader asked to pause stops at a header, once a request, before any of
                // the body.
                if (!pause || resumed || !reader.partial().body().empty()) std::abort();
                resumed = true;
                reader.resume();
                state = reader.parse();
                continue;
            }
            resumed = false;
            if (reader.take().body().size() > limits.import_body_bytes) std::abort();
            state = reader.idle() ? RequestReader::State::NeedMore : reader.parse();
        }
        if (state == RequestReader::State::Refused) {
            const unsigned status = reader.refusal().status;
            if (status != 400 && status != 413 && status != 431 && status != 501) std::abort();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] == 0 ? size - 1 : data[0];
    for (const bool pause : {false, true})
        read_connection(data + 1, size - 1, piece == 0 ? 1 : piece, pause);
    return 0;
}
