#pragma once

#include <string_view>

namespace pitchwell::launcher {

// The target of every record the launcher writes, the server's relayed lines among them.
inline constexpr std::string_view kLogTarget = "app_lib";

}  // namespace pitchwell::launcher
