#pragma once
// What the application hands the shell when it is built.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pitchwell::shell {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
};

struct Asset {
    std::string bytes;
    std::string_view mime;
};

// Answers a request under the application's own URI scheme; empty fails the request.
using AssetResolver = std::function<std::optional<Asset>(std::string_view request_path)>;

struct Context {
    std::string identifier;    // names the per-user data directory
    std::string product_name;  // the application name shown by the desktop
    std::string scheme;        // the URI scheme that serves `assets`
    Icon default_icon;
    AssetResolver assets;
};

}  // namespace pitchwell::shell
