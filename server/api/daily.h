#pragma once
// Progress over time. Each answer is added, in the transaction that stores it, to the figures of
// its UTC day (day_stats, store.cpp): one row per user and day, holding that day's figures per
// quarter-hour, mode and lesson. Every UTC offset in use is a whole number of quarter-hours, so
// those figures add up to the local days of any offset the client names at read time; a request
// reads one row per UTC day it touches, however long the history and however many lessons.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "database.h"
#include "records.h"
#include "validation.h"

namespace pitchwell {

inline constexpr std::int64_t kQuarterMs = 15 * 60 * 1000;
inline constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
inline constexpr std::int64_t kQuartersPerDay = kDayMs / kQuarterMs;

// The quarter-hour a time falls in, counted from the epoch (floored, also before 1970).
std::int64_t quarter_of(std::int64_t epoch_ms);
// The UTC day a quarter-hour falls in, counted from the epoch.
std::int64_t day_of_quarter(std::int64_t quarter);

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

// The answers of one quarter-hour of a UTC day in one mode and lesson.
struct QuarterFigures {
    std::int64_t quarter = 0;  // of the day, 0 to 95
    std::size_t mode = 0;      // mode_order(): the level's index, kModes.size() for unspecified
    std::int64_t lesson = 1;
    Tally tally;
    auto key() const { return std::tuple(quarter, mode, lesson); }
};

// One UTC day's figures, kept in order of quarter, mode and lesson, each of those once. Stored as
// a blob: per entry the quarter (one byte, 0 to 95) and the mode (one byte, 0 to 5), then lesson,
// exercises, errors, response_time_sum and response_time_count as unsigned LEB128 numbers.
class DayFigures {
  public:
    // Throws db::Error when the blob is not one this encode() wrote.
    static DayFigures decode(std::string_view blob);
    std::string encode() const;

    void add(const QuarterFigures& figures);
    const std::vector<QuarterFigures>& entries() const { return entries_; }

  private:
    std::vector<QuarterFigures> entries_;
};

// The answer of GET /api/results/daily, {"days": [...]}, read in the caller's transaction: one
// entry per local day and (mode, lesson) with answers, by date, then the modes' level order
// ("unspecified" last), then lesson. Written out directly: a year of daily practice of many
// lessons makes thousands of entries, which as JSON values would cost more than the rest of the
// request.
std::string daily_figures(db::Connection& db, std::int64_t user_id, const DailyQuery& query,
                          std::int64_t now_ms);

namespace store {
// Adds to the user's figures of one UTC day, in the caller's write transaction.
void add_to_day(db::Connection& db, std::int64_t user_id, std::int64_t day, const DayFigures& more);
// Makes every user's day figures anew from the stored answers, in the caller's write
// transaction: the migration that brought them, and tools that insert answers directly.
void rebuild_day_figures(db::Connection& db);
}  // namespace store

}  // namespace pitchwell
