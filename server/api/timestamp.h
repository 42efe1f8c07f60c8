#pragma once
// Time stamps: kept as milliseconds since the Unix epoch, shown as ISO 8601 UTC.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pitchwell {

std::int64_t epoch_ms(std::chrono::system_clock::time_point time);

// For example "2026-03-05T15:07:09.042Z".
std::string iso8601_utc(std::int64_t epoch_ms);

// An ISO 8601 date and time with seconds and a zone, as RFC 3339 profiles it:
// "2026-03-05T15:07:09.042Z", "2026-03-05T20:37:09+05:30"; a fraction of a second (up to nine
// digits) is cut to milliseconds. None for anything else, an impossible date or time included.
std::optional<std::int64_t> parse_iso8601(std::string_view text);

}  // namespace pitchwell
