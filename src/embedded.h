#pragma once
// The web client's files compiled into the launcher, Brotli-compressed, and how requests under the
// launcher's own URI scheme find them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace pitchwell::launcher {

struct EmbeddedFile {
    std::string_view path;        // absolute, e.g. "/index.html"
    std::string_view compressed;  // Brotli
    std::size_t size;             // once decompressed
};

// A script file's Base64 SHA-256 digest as a content-security-policy source: 'sha256-…'.
struct ScriptHash {
    std::string_view path;
    std::string_view source;
};

// Generated at build time from resources/dist.
std::span<const EmbeddedFile> embedded_files();
std::span<const ScriptHash> script_hashes();
// icons/32x32.png, the default window icon.
std::string_view embedded_icon_png();

std::string percent_decode(std::string_view text);
std::string_view mime_type(std::string_view path);
// Throws std::runtime_error on a corrupt entry.
std::string decompress(const EmbeddedFile& file);

// The request path percent-decoded, without its leading "/", empty meaning "index.html"; then the
// first of: the path, path + ".html", path + "/index.html", "index.html". Empty when even
// "index.html" is missing.
std::optional<shell::Asset> lookup_asset(std::span<const EmbeddedFile> table,
                                         std::string_view request_path);

}  // namespace pitchwell::launcher
