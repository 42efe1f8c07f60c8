/*
 * Looks up the text after a file name's last dot in a constant table and falls back to a generic
 * binary type.
 */
#include "mime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace pitchwell::http {

std::string_view mime_type_for(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain; charset=utf-8"},
        {"wasm", "application/wasm"},
    }};
    // The last dot counts, so "app.min.js" is looked up as "js"; a name ending in a dot gives an
    // empty extension, which matches no entry.
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(file_name.substr(dot + 1));
    // The table's keys are lower case. Taking unsigned char keeps tolower defined for bytes above
    // 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kTypes) {
        if (ext == known) return type;
    }
    return "application/octet-stream";
}

}  // namespace pitchwell::http
