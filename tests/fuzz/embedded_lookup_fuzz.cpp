// Fuzz target: the launcher's lookup of embedded content, with the request path taken from the
// input as the web view hands it over. The table is a small one of its own, compressed here once,
// shaped like the client build plus the names that tell the lookup order apart; a second table
// lacks "index.html". Whatever the path, the answer is one of the table's files (its bytes and
// its type), reached only by the decoded path itself, its ".html" or "/index.html" variant, or
// the "index.html" fallback: a ".." never climbs anywhere, and decoding happens exactly once.

#include <brotli/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

namespace {

struct Fixture {
    std::string path;
    std::string body;
    std::string compressed;
};

std::string brotli(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        std::abort();
    }
    out.resize(size);
    return out;
}

// Every body differs from every other, so an answer names the file it came from.
std::vector<Fixture> fixtures() {
    const char* const paths[] = {
        "/index.html",
        "/assets/index-9p2ZXPoB.js",
        "/assets/index-CSdfGkHr.css",
        "/sw.js",
        "/registerSW.js",
        "/workbox-abeb32eb.js",
        "/manifest.webmanifest",
        "/favicon.ico",
        "/favicon.png",
        "/robots.txt",
        "/placeholder.svg",
        "/about.html",          // "/about" finds it
        "/guide/index.html",    // "/guide" finds it
        "/notes",               // before "/notes.html"
        "/notes.html",          //
        "/lessons.html",        // before "/lessons/index.html"
        "/lessons/index.html",  //
        "/a b.txt",
        "/rate%41.txt",  // only "/rate%2541.txt" names it; decoded twice it would be…
        "/rateA.txt",    // …this one
        "/caf\xc3\xa9.txt",
        "/empty.txt",
    };
    std::vector<Fixture> out;
    for (const char* path : paths) {
        std::string body =
            std::string_view(path) == "/empty.txt" ? "" : "body of " + std::string(path);
        out.push_back({path, body, brotli(body)});
    }
    return out;
}

const std::vector<Fixture>& all() {
    static const std::vector<Fixture> files = fixtures();
    return files;
}

std::vector<launcher::EmbeddedFile> table(bool with_index) {
    std::vector<launcher::EmbeddedFile> out;
    for (const auto& f : all()) {
        if (!with_index && f.path == "/index.html") continue;
        out.push_back({f.path, f.compressed, f.body.size()});
    }
    return out;
}

// Every byte as %XX, the hex digits' case alternating.
std::string encode_every_byte(std::string_view text) {
    static constexpr char upper[] = "0123456789ABCDEF";
    static constexpr char lower[] = "0123456789abcdef";
    std::string out;
    out.reserve(3 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* digits = i % 2 ? lower : upper;
        const auto byte = static_cast<unsigned char>(text[i]);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

void check(bool holds) {
    if (!holds) std::abort();
}

// The fixture an answer came from, or none.
const Fixture* source_of(const std::optional<shell::Asset>& asset) {
    if (!asset) return nullptr;
    for (const auto& f : all()) {
        if (f.body == asset->bytes) return &f;
    }
    std::abort();  // bytes that are no file of the table
}

bool in(std::span<const launcher::EmbeddedFile> files, std::string_view path) {
    for (const auto& f : files) {
        if (f.path == path) return true;
    }
    return false;
}

bool has_dot_dot(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Each file with every byte of its key encoded, and by its key as it is, with and without its
// "/", unless a "%" in it would be decoded: its own bytes back.
void check_every_file_found(std::span<const launcher::EmbeddedFile> files) {
    for (const auto& f : all()) {
        if (!in(files, f.path)) continue;
        check(!has_dot_dot(f.path));
        const std::string_view key = f.path;
        std::vector<std::string> requests = {encode_every_byte(key)};
        if (key.find('%') == std::string_view::npos) {
            requests.emplace_back(key);
            requests.emplace_back(key.substr(1));
        }
        for (const auto& request : requests) {
            const auto asset = launcher::lookup_asset(files, request);
            check(asset && asset->bytes == f.body && asset->mime == launcher::mime_type(key));
        }
    }
}

void check_lookup(std::span<const launcher::EmbeddedFile> files, bool with_index,
                  std::string_view request, const std::string& decoded) {
    std::string_view name = decoded;
    if (name.starts_with('/')) name.remove_prefix(1);
    const std::string path = name.empty() ? "index.html" : std::string(name);
    const std::string tried[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html"};

    const auto asset = launcher::lookup_asset(files, request);
    const Fixture* hit = source_of(asset);

    if (hit) {
        check(in(files, hit->path));
        check(asset->mime == launcher::mime_type(hit->path));
        // Only the three names tried, or the fallback.
        const bool tried_name =
            hit->path == tried[0] || hit->path == tried[1] || hit->path == tried[2];
        check(tried_name || hit->path == "/index.html");
        // A ".." in the path resolves to nothing but the fallback.
        if (has_dot_dot(path)) check(hit->path == "/index.html");
    }
    // The first of the names tried that the table has wins.
    for (const auto& name_tried : tried) {
        if (in(files, name_tried)) {
            check(hit && hit->path == name_tried);
            break;
        }
    }
    const bool any_tried = in(files, tried[0]) || in(files, tried[1]) || in(files, tried[2]);
    check((hit != nullptr) == (with_index || any_tried));

    // Spelled with every byte encoded, the same path gives the same answer; so does a leading
    // "/" where the path has none.
    check(source_of(launcher::lookup_asset(files, encode_every_byte(decoded))) == hit);
    if (!decoded.starts_with('/')) {
        std::string slashed = "/";
        slashed += request;
        check(source_of(launcher::lookup_asset(files, slashed)) == hit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto with_index = table(true);
    static const auto without_index = table(false);
    static const bool checked = [] {
        for (const auto& f : all())
            check(launcher::decompress({f.path, f.compressed, f.body.size()}) == f.body);
        check_every_file_found(with_index);
        check_every_file_found(without_index);
        return true;
    }();
    (void)checked;

    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::string decoded = launcher::percent_decode(request);
    check(decoded.size() <= request.size());
    if (request.find('%') == std::string_view::npos) check(decoded == request);
    check(launcher::percent_decode(encode_every_byte(request)) == request);

    check_lookup(with_index, true, request, decoded);
    check_lookup(without_index, false, request, decoded);
    return 0;
}
