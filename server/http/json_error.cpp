/*
 * Builds the object with nlohmann::json, whose dump() escapes quotes in the message.
 */
#include "json_error.h"

#include <nlohmann/json.hpp>

namespace pitchwell::http {

std::string json_error_body(std::string_view message) {
    return nlohmann::json{{"error", message}}.dump();
}

}  // namespace pitchwell::http
