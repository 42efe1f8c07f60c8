// Fuzz target: a request path as the static files see it. Whatever it is, the path it maps to
// stays inside the client directory: relative, without "." or ".." or an empty name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/static_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    (void)pitchwell::http::names_a_file(path);
    const auto relative = pitchwell::http::relative_file_path(path);
    if (!relative) return 0;
    if (relative->is_absolute()) std::abort();
    for (const auto& name : *relative) {
        if (name == "." || name == ".." || name.empty()) std::abort();
        if (name.native().find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
