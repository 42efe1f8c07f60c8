// Fuzz target: the bytes of one connection, cut into pieces whose size the first byte picks, read
// as requests under small limits. No input may crash the reader, make it hold more than its
// buffer, or give a request whose body is over the limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/request_reader.h"

using pitchwell::http::RequestLimits;
using pitchwell::http::RequestReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] == 0 ? size : data[0];
    ++data;
    --size;
    RequestLimits limits;
    limits.header_bytes = 512;
    limits.body_bytes = 256;
    limits.import_body_bytes = 1024;
    limits.chunk_line_bytes = 64;
    limits.trailer_bytes = 128;
    RequestReader reader(limits);
    std::size_t taken = 0;
    while (taken < size) {
        const auto room = reader.prepare();
        const std::size_t n = std::min({piece, room.size(), size - taken});
        if (n == 0) std::abort();  // a full buffer must have been refused
        std::memcpy(room.data(), data + taken, n);
        reader.commit(n);
        taken += n;
        auto state = reader.parse();
        while (state == RequestReader::State::Complete) {
            if (reader.take().body().size() > limits.import_body_bytes) std::abort();
            state = reader.idle() ? RequestReader::State::NeedMore : reader.parse();
        }
        if (state == RequestReader::State::Refused) {
            const unsigned status = reader.refusal().status;
            if (status != 400 && status != 413 && status != 431 && status != 501) std::abort();
            break;
        }
    }
    return 0;
}
