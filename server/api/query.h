#pragma once
// The parameters of a request's query ("days=30&tzOffset=-300"), as the GET operations read them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pitchwell {

// Every value given for `name`, percent-decoded, in the order they come ("+" stays a "+": the
// client builds its queries with URLSearchParams, which encodes a plus sign as %2B).
std::vector<std::string> query_values(std::string_view query, std::string_view name);

// A decimal integer: an optional "-" and at most 18 digits, nothing else.
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace pitchwell
