#include "daily.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>

#include "mastery.h"
#include "query.h"

namespace pitchwell {

namespace {

using json = nlohmann::ordered_json;

constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
constexpr std::int64_t kQuartersPerDay = kDayMs / kQuarterMs;
constexpr std::int64_t kMaxDays = 366;
// UTC-12:00 to UTC+14:00 are the offsets in use; the client sends any within 14 hours.
constexpr std::int64_t kMaxOffsetMinutes = 14 * 60;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A parameter given at most once, as an integer in [low, high].
Checked<std::int64_t> integer_parameter(std::string_view query, const char* name,
                                        std::int64_t fallback, std::int64_t low, std::int64_t high,
                                        const std::string& rule) {
    const auto values = query_values(query, name);
    if (values.empty()) return fallback;
    const auto value = values.size() == 1 ? parse_integer(values[0]) : std::nullopt;
    if (!value || *value < low || *value > high) return std::string(name) + " must be " + rule;
    return *value;
}

std::size_t mode_rank(std::string_view mode) {
    return static_cast<std::size_t>(std::find(kModes.begin(), kModes.end(), mode) - kModes.begin());
}

std::string date_of(std::int64_t day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

json optional_value(const std::optional<std::int64_t>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace

std::int64_t quarter_of(std::int64_t epoch_ms) { return floor_div(epoch_ms, kQuarterMs); }

Checked<DailyQuery> check_daily_query(std::string_view query) {
    DailyQuery daily;
    const auto days = integer_parameter(query, "days", daily.days, 1, kMaxDays,
                                        "an integer from 1 to " + std::to_string(kMaxDays));
    if (const auto* reason = std::get_if<std::string>(&days)) return *reason;
    daily.days = std::get<std::int64_t>(days);
    const auto offset = integer_parameter(
        query, "tzOffset", daily.tz_offset_minutes, -kMaxOffsetMinutes, kMaxOffsetMinutes,
        "a multiple of 15 from -" + std::to_string(kMaxOffsetMinutes) + " to " +
            std::to_string(kMaxOffsetMinutes));
    if (const auto* reason = std::get_if<std::string>(&offset)) return *reason;
    if (std::get<std::int64_t>(offset) % 15 != 0) {
        return "tzOffset must be a multiple of 15 from -" + std::to_string(kMaxOffsetMinutes) +
               " to " + std::to_string(kMaxOffsetMinutes);
    }
    daily.tz_offset_minutes = std::get<std::int64_t>(offset);
    return daily;
}

QuarterRange quarters_of(const DailyQuery& query, std::int64_t now_ms) {
    const std::int64_t offset_ms = query.tz_offset_minutes * 60 * 1000;
    const std::int64_t today = floor_div(now_ms + offset_ms, kDayMs);
    const std::int64_t first_day = today - query.days + 1;
    // Exact: a day and the offset are both whole quarters.
    return {(first_day * kDayMs - offset_ms) / kQuarterMs,
            ((today + 1) * kDayMs - offset_ms) / kQuarterMs};
}

json daily_figures(const std::vector<QuarterFigures>& quarters, std::int64_t tz_offset_minutes) {
    const std::int64_t offset_quarters = tz_offset_minutes / 15;
    using Key = std::tuple<std::size_t, std::string, std::int64_t>;  // level order, mode, lesson
    std::map<Key, Tally> day_figures;
    std::int64_t day = 0;
    json out = json::array();
    const auto flush = [&] {
        const std::string date = date_of(day);
        for (const auto& [key, tally] : day_figures) {
            out.push_back({{"date", date},
                           {"mode", std::get<1>(key)},
                           {"lesson", std::get<2>(key)},
                           {"exercises", tally.exercises},
                           {"correct", tally.exercises - tally.errors},
                           {"avgResponseTimeMs", optional_value(average_response_ms(tally))}});
        }
        day_figures.clear();
    };
    for (const auto& quarter : quarters) {
        const std::int64_t local_day =
            floor_div(quarter.quarter + offset_quarters, kQuartersPerDay);
        if (local_day != day && !day_figures.empty()) flush();
        day = local_day;
        Tally& sum = day_figures[{mode_rank(quarter.mode), quarter.mode, quarter.lesson}];
        sum.exercises += quarter.tally.exercises;
        sum.errors += quarter.tally.errors;
        sum.response_time_sum += quarter.tally.response_time_sum;
        sum.response_time_count += quarter.tally.response_time_count;
    }
    if (!day_figures.empty()) flush();
    return out;
}

namespace store {

std::vector<QuarterFigures> load_quarters(db::Connection& db, std::int64_t user_id,
                                          QuarterRange range) {
    auto query = db.prepare(
        "SELECT quarter, mode, lesson, exercises, errors, response_time_sum, "
        "response_time_count FROM quarter_stats WHERE user_id = ?1 AND quarter >= ?2 AND "
        "quarter < ?3 ORDER BY quarter");
    query.bind(1, user_id).bind(2, range.first).bind(3, range.end);
    std::vector<QuarterFigures> quarters;
    while (query.step()) {
        quarters.push_back(
            {query.integer(0), query.text(1), query.integer(2),
             Tally{query.integer(3), query.integer(4), query.integer(5), query.integer(6)}});
    }
    return quarters;
}

}  // namespace store

}  // namespace pitchwell
