/*
 * Answers requests for the embedded client from a table of compressed files. lookup_asset decodes
 * the request path, tries a few spellings of it against the table, and unpacks the file it finds
 * on each request, with no cache. The media type comes from the extension of the file found, not
 * from the request.
 */
#include "embedded.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "common/hex_digit.h"
#include "log_target.h"
#include "shell/log.h"

namespace pitchwell::launcher {

namespace {

// Table paths start with "/" and `relative` does not, so "index.html" matches "/index.html". The
// length test comes first and guarantees that front() has a character to read. The pointer
// returned points into the table's own storage.
const EmbeddedFile* find(std::span<const EmbeddedFile> table, std::string_view relative) {
    const auto hit = std::find_if(table.begin(), table.end(), [&](const EmbeddedFile& f) {
        return f.path.size() == relative.size() + 1 && f.path.front() == '/' &&
               f.path.substr(1) == relative;
    });
    return hit == table.end() ? nullptr : &*hit;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the "%": in "%41" they give 4 * 16 + 1 = 65, "A". A cut-off
        // or malformed escape, as in "100%" or "%zz", is copied as it stands.
        const int hi = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
        if (lo >= 0) {
            decoded.push_back(static_cast<char>(hi * 16 + lo));
            // Steps over the two digits; the loop's own increment passes the "%". Output is not
            // decoded again, so "%2541" becomes "%41".
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::string_view mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
        {".xml", "application/xml"},
        {".musicxml", "application/vnd.recordare.musicxml+xml"},
    }};
    // The order of the table does not matter: each extension includes its dot, so "a.json" does
    // not match ".js", nor "a.musicxml" ".xml". The match is case-sensitive.
    for (const auto& [extension, type] : kTypes) {
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

std::string decompress(const EmbeddedFile& file) {
    std::string bytes(file.size, '\0');
    std::size_t size = bytes.size();
    const auto result = BrotliDecoderDecompress(
        file.compressed.size(), reinterpret_cast<const uint8_t*>(file.compressed.data()), &size,
        reinterpret_cast<uint8_t*>(bytes.data()));
    // On entry `size` is the room available, afterwards the bytes written. Data longer than
    // declared fails in the decoder; shorter data succeeds there and is caught by the size
    // comparison.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
        throw std::runtime_error("corrupt embedded file " + std::string(file.path));
    }
    return bytes;
}

std::optional<shell::Asset> lookup_asset(std::span<const EmbeddedFile> table,
                                         std::string_view request_path) {
    std::string path = percent_decode(request_path);
    // Stripped after decoding, so an encoded leading slash goes too. Only one slash is removed.
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const EmbeddedFile* hit = find(table, path);
    if (!hit) hit = find(table, path + ".html");
    if (!hit) hit = find(table, path + "/index.html");
    if (!hit) {
        shell::log(kLogTarget, shell::Level::Debug,
                   "embedded path " + path + " not found, falling back to index.html");
        // Any unknown path ends here, a missing image or script included, and is answered with the
        // HTML page.
        hit = find(table, "index.html");
    }
    if (!hit) return std::nullopt;
    return shell::Asset{decompress(*hit), mime_type(hit->path)};
}

}  // namespace pitchwell::launcher
