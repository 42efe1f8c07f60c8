#pragma once
// Time stamps: kept as milliseconds since the Unix epoch, shown as ISO 8601 UTC.

#include <chrono>
#include <cstdint>
#include <string>

namespace pitchwell {

std::int64_t epoch_ms(std::chrono::system_clock::time_point time);

// For example "2026-03-05T15:07:09.042Z".
std::string iso8601_utc(std::int64_t epoch_ms);

}  // namespace pitchwell
