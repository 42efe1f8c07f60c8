#pragma once
// Progress over time. Each answer is added, in the transaction that stores it, to the figures of
// its UTC quarter-hour and lesson (quarter_stats, store.cpp). Every UTC offset in use is a whole
// number of quarter-hours, so those buckets add up to the local days of any offset the client
// names at read time; a day is read as at most 96 buckets per lesson, however long the history.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "records.h"
#include "validation.h"

namespace pitchwell {

inline constexpr std::int64_t kQuarterMs = 15 * 60 * 1000;

// The quarter-hour a time falls in, counted from the epoch (floored, also before 1970).
std::int64_t quarter_of(std::int64_t epoch_ms);

struct DailyQuery {
    std::int64_t days = 180;             // 1 to 366, today included
    std::int64_t tz_offset_minutes = 0;  // added to UTC for local time; a multiple of 15
};

// The query of GET /api/results/daily: "days" and "tzOffset", each optional.
Checked<DailyQuery> check_daily_query(std::string_view query);

// Quarters [first, end): the query's local days, the last of them the one that holds now_ms.
struct QuarterRange {
    std::int64_t first = 0;
    std::int64_t end = 0;
};
QuarterRange quarters_of(const DailyQuery& query, std::int64_t now_ms);

struct QuarterFigures {
    std::int64_t quarter = 0;
    std::string mode;  // a mode, or kUnspecifiedMode
    std::int64_t lesson = 1;
    Tally tally;
};

// The answer, {"days": [...]}, from quarters in ascending order: one entry per local day and
// (mode, lesson) with answers, by date, then the modes' level order ("unspecified" last), then
// lesson. Written out directly: a year of daily practice of many lessons makes thousands of
// entries, which as JSON values would cost more than the rest of the request.
std::string daily_figures(const std::vector<QuarterFigures>& quarters,
                          std::int64_t tz_offset_minutes);

namespace store {
// The user's quarter figures in the range, in ascending quarter order.
std::vector<QuarterFigures> load_quarters(db::Connection& db, std::int64_t user_id,
                                          QuarterRange range);
}  // namespace store

}  // namespace pitchwell
