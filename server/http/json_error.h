#pragma once
// The JSON shape of every failure answer: {"error": "<short clear text>"}.

#include <string>
#include <string_view>

namespace pitchwell::http {

inline constexpr std::string_view kJsonType = "application/json";

std::string json_error_body(std::string_view message);

}  // namespace pitchwell::http
