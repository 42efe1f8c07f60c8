#include "daily.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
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

// A stored mode is one of a few plain words; anything else goes through the JSON writer.
std::string quoted(const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (plain) return '"' + text + '"';
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string date_of(std::int64_t day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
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

std::string daily_figures(const std::vector<QuarterFigures>& quarters,
                          std::int64_t tz_offset_minutes) {
    const std::int64_t offset_quarters = tz_offset_minutes / 15;
    // A day's lessons: a handful, so a list searched in turn beats a map.
    struct Entry {
        std::size_t rank;
        const std::string* mode;
        std::int64_t lesson;
        Tally tally;
        auto order() const { return std::tie(rank, *mode, lesson); }
    };
    std::vector<Entry> entries;
    std::int64_t day = 0;
    std::string out = "{\"days\":[";
    out.reserve(quarters.size() * 64);
    const auto number = [&](std::int64_t value) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    const auto flush = [&] {
        std::ranges::sort(entries, {}, &Entry::order);
        const std::string date = date_of(day);
        for (const Entry& entry : entries) {
            if (out.back() != '[') out += ',';
            out += "{\"date\":\"";
            out += date;
            out += "\",\"mode\":";
            out += quoted(*entry.mode);
            out += ",\"lesson\":";
            number(entry.lesson);
            out += ",\"exercises\":";
            number(entry.tally.exercises);
            out += ",\"correct\":";
            number(entry.tally.exercises - entry.tally.errors);
            out += ",\"avgResponseTimeMs\":";
            if (const auto average = average_response_ms(entry.tally)) {
                number(*average);
            } else {
                out += "null";
            }
            out += '}';
        }
        entries.clear();
    };
    for (const auto& quarter : quarters) {
        const std::int64_t local_day =
            floor_div(quarter.quarter + offset_quarters, kQuartersPerDay);
        if (local_day != day && !entries.empty()) flush();
        day = local_day;
        auto found = std::ranges::find_if(entries, [&](const Entry& entry) {
            return entry.lesson == quarter.lesson && *entry.mode == quarter.mode;
        });
        if (found == entries.end()) {
            found = entries.insert(
                entries.end(), Entry{mode_rank(quarter.mode), &quarter.mode, quarter.lesson, {}});
        }
        found->tally.exercises += quarter.tally.exercises;
        found->tally.errors += quarter.tally.errors;
        found->tally.response_time_sum += quarter.tally.response_time_sum;
        found->tally.response_time_count += quarter.tally.response_time_count;
    }
    if (!entries.empty()) flush();
    out += "]}";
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
