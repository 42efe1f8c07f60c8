/*
 * Keeps practice figures as one compact blob per user and UTC day, and turns them into a JSON list
 * of days in the asker's time zone. Each stored day is cut into quarter hours; accepted offsets
 * are whole quarters, so a local day can be put together exactly from the quarters of one or two
 * stored days. A blob is a run of entries in key order, each two single bytes and five
 * variable-length numbers, and encoder and decoder must agree on that layout. New figures are
 * merged into the stored day and written back, and a rebuild from the results goes the same way.
 */
#include "daily.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <stdexcept>
#include <utility>

#include "mastery.h"
#include "query.h"

namespace pitchwell {

namespace {

constexpr std::int64_t kMaxDays = 366;
// UTC-12:00 to UTC+14:00 are the offsets in use; the client sends any within 14 hours.
constexpr std::int64_t kMaxOffsetMinutes = 14 * 60;

// Division in C++ rounds towards zero, which would put times before 1970 in the wrong quarter or
// day. For -1 / 96, q is 0 with a remainder and differing signs, so the result is -1; -96 / 96 has
// no remainder and stays -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A parameter given at most once, as an integer in [low, high].
Checked<std::int64_t> integer_parameter(std::string_view query, const char* name,
                                        std::int64_t fallback, std::int64_t low, std::int64_t high,
                                        const std::string& rule) {
    const auto values = query_values(query, name);
    // The fallback is returned without the range check, so the caller must pass one that is in
    // range.
    if (values.empty()) return fallback;
    const auto value = values.size() == 1 ? parse_integer(values[0]) : std::nullopt;
    if (!value || *value < low || *value > high) return std::string(name) + " must be " + rule;
    return *value;
}

[[noreturn]] void damaged() { throw db::Error("damaged daily figures"); }

// Reads seven bits a byte, lowest group first, with the high bit set on all bytes but the last,
// and moves `at` past the number. Bytes AC 02 give 44 + (2 << 7) = 300. A blob that ends inside a
// number is reported as damaged before a byte beyond it is read.
std::int64_t read_number(const unsigned char*& at, const unsigned char* end) {
    std::uint64_t value = 0;
    // Shifts 0 to 56 allow nine bytes, 63 bits in all, so the result fits a signed 64-bit number
    // and cannot be negative.
    for (int shift = 0; shift < 63; shift += 7) {
        if (at == end) damaged();
        const unsigned char byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return static_cast<std::int64_t>(value);
    }
    damaged();  // more than 63 bits
}

void write_number(std::string& out, std::int64_t value) {
    // As unsigned, a negative value would need 64 bits and so a tenth byte, which read_number
    // refuses.
    if (value < 0) throw db::Error("a daily figure below zero");
    auto rest = static_cast<std::uint64_t>(value);
    while (rest >= 0x80) {
        out += static_cast<char>((rest & 0x7f) | 0x80);
        rest >>= 7;
    }
    out += static_cast<char>(rest);
}

// Calls use(entry) for each entry of a stored day, in the order they are stored.
template <typename Use>
void for_each_entry(std::string_view blob, const Use& use) {
    // Read as unsigned, so that bytes from 0x80 up compare and shift as 128 to 255.
    const auto* at = reinterpret_cast<const unsigned char*>(blob.data());
    const auto* const end = at + blob.size();
    while (at != end) {
        // A mode equal to kModes.size() is valid: it stands for the unspecified mode, as in
        // mode_name.
        if (end - at < 2 || at[0] >= kQuartersPerDay || at[1] > kModes.size()) damaged();
        QuarterFigures entry;
        entry.quarter = at[0];
        entry.mode = at[1];
        at += 2;
        entry.lesson = read_number(at, end);
        entry.tally.exercises = read_number(at, end);
        entry.tally.errors = read_number(at, end);
        entry.tally.response_time_sum = read_number(at, end);
        entry.tally.response_time_count = read_number(at, end);
        use(entry);
    }
}

std::string_view mode_name(std::size_t mode) {
    return mode < kModes.size() ? kModes[mode] : kUnspecifiedMode;
}

// The day as "2026-03-05" (years 0 to 9999).
std::array<char, 10> date_of(std::int64_t day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    // Fills from the right, so short values get leading zeros: 3 with a count of 2 gives "03".
    const auto digits = [](char* at, unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            at[i] = static_cast<char>('0' + value % 10);
    };
    std::array<char, 10> out{};
    digits(out.data(), static_cast<unsigned>(static_cast<int>(date.year())) % 10000, 4);
    out[4] = '-';
    digits(out.data() + 5, static_cast<unsigned>(date.month()), 2);
    out[7] = '-';
    digits(out.data() + 8, static_cast<unsigned>(date.day()), 2);
    return out;
}

// One entry of the answer, put together in a buffer of its own and appended whole.
class EntryText {
  public:
    void put(std::string_view text) {
        // The room is checked before copying, so at_ stays within the buffer; an entry that does
        // not fit throws and is not cut off into broken JSON.
        if (text.size() > static_cast<std::size_t>(end() - at_)) overflow();
        at_ = std::copy(text.begin(), text.end(), at_);
    }
    void number(std::int64_t value) {
        const auto [next, error] = std::to_chars(at_, end(), value);
        if (error != std::errc{}) overflow();
        at_ = next;
    }
    std::string_view text() const {
        return {buffer_.data(), static_cast<std::size_t>(at_ - buffer_.data())};
    }

  private:
    [[noreturn]] static void overflow() { throw std::length_error("daily entry too long"); }
    char* end() { return buffer_.data() + buffer_.size(); }

    std::array<char, 256> buffer_;  // the longest entry is about 200 characters
    // Points into this object's own buffer, so a copied object would go on writing into the
    // original's. daily_figures makes a new one for each entry.
    char* at_ = buffer_.data();
};

}  // namespace

std::int64_t quarter_of(std::int64_t epoch_ms) { return floor_div(epoch_ms, kQuarterMs); }

std::int64_t day_of_quarter(std::int64_t quarter) { return floor_div(quarter, kQuartersPerDay); }

Checked<DailyQuery> check_daily_query(std::string_view query) {
    DailyQuery daily;
    const auto days = integer_parameter(query, "days", daily.days, 1, kMaxDays,
                                        "an integer from 1 to " + std::to_string(kMaxDays));
    // The string alternative of a Checked is the reason for refusal; it is handed on as it is.
    if (const auto* reason = std::get_if<std::string>(&days)) return *reason;
    daily.days = std::get<std::int64_t>(days);
    const auto offset = integer_parameter(
        query, "tzOffset", daily.tz_offset_minutes, -kMaxOffsetMinutes, kMaxOffsetMinutes,
        "a multiple of 15 from -" + std::to_string(kMaxOffsetMinutes) + " to " +
            std::to_string(kMaxOffsetMinutes));
    if (const auto* reason = std::get_if<std::string>(&offset)) return *reason;
    // Figures are not kept finer than a quarter hour, so another offset could not be applied
    // exactly. The remainder keeps the sign, and the test catches both: -100 % 15 is -10.
    if (std::get<std::int64_t>(offset) % 15 != 0) {
        return "tzOffset must be a multiple of 15 from -" + std::to_string(kMaxOffsetMinutes) +
               " to " + std::to_string(kMaxOffsetMinutes);
    }
    daily.tz_offset_minutes = std::get<std::int64_t>(offset);
    return daily;
}

// The range is half-open: `end` is the first quarter of the local tomorrow, so all of today is in
// it.
QuarterRange quarters_of(const DailyQuery& query, std::int64_t now_ms) {
    const std::int64_t offset_ms = query.tz_offset_minutes * 60 * 1000;
    // The offset is added before the day is taken: at 23:30 UTC with an offset of 60 minutes, the
    // local day is already the next one.
    const std::int64_t today = floor_div(now_ms + offset_ms, kDayMs);
    // Today counts as one of the days: for 7 days the first is today - 6.
    const std::int64_t first_day = today - query.days + 1;
    // Exact: a day and the offset are both whole quarters.
    return {(first_day * kDayMs - offset_ms) / kQuarterMs,
            ((today + 1) * kDayMs - offset_ms) / kQuarterMs};
}

DayFigures DayFigures::decode(std::string_view blob) {
    DayFigures day;
    for_each_entry(blob, [&](const QuarterFigures& entry) {
        // Keys must rise strictly, so a repeated or misplaced entry counts as damage. The binary
        // search in add() relies on this order.
        if (!day.entries_.empty() && day.entries_.back().key() >= entry.key()) damaged();
        day.entries_.push_back(entry);
    });
    return day;
}

std::string DayFigures::encode() const {
    std::string out;
    // Only a guess at the size: an entry takes at least 7 bytes, more as its numbers grow.
    out.reserve(entries_.size() * 12);
    for (const QuarterFigures& entry : entries_) {
        // Quarter and mode are written as one byte each; add() and decode() have already kept them
        // in range. The order of the fields here must match for_each_entry.
        out += static_cast<char>(entry.quarter);
        out += static_cast<char>(entry.mode);
        write_number(out, entry.lesson);
        write_number(out, entry.tally.exercises);
        write_number(out, entry.tally.errors);
        write_number(out, entry.tally.response_time_sum);
        write_number(out, entry.tally.response_time_count);
    }
    return out;
}

void DayFigures::add(const QuarterFigures& figures) {
    if (figures.quarter < 0 || figures.quarter >= kQuartersPerDay || figures.mode > kModes.size()) {
        throw db::Error("daily figures outside their day");
    }
    // Finds the first entry whose key is not below the new one: either the entry to add to, or the
    // place where inserting keeps the order.
    const auto at = std::ranges::lower_bound(entries_, figures.key(), {}, &QuarterFigures::key);
    if (at != entries_.end() && at->key() == figures.key()) {
        at->tally += figures.tally;
    } else {
        entries_.insert(at, figures);
    }
}

// Reads the stored days in order, regroups their quarters by local day and writes each local day
// out when the next one begins. Days without figures get no entry. Within a day the entries are
// ordered by mode, then lesson.
std::string daily_figures(db::Connection& db, std::int64_t user_id, const DailyQuery& query,
                          std::int64_t now_ms) {
    const QuarterRange range = quarters_of(query, now_ms);
    const std::int64_t offset_quarters = query.tz_offset_minutes / 15;
    // A day's lessons: a handful, so a list searched in turn beats a map.
    struct Entry {
        std::size_t mode;
        std::int64_t lesson;
        Tally tally;
    };
    std::vector<Entry> entries;
    std::int64_t local_day = 0;
    std::string out = "{\"days\":[";
    // About 100 characters an entry, some ten entries a day of practice.
    out.reserve(static_cast<std::size_t>(query.days) * 1024);
    const auto flush = [&] {
        std::ranges::sort(entries, {},
                          [](const Entry& entry) { return std::pair(entry.mode, entry.lesson); });
        const auto date = date_of(local_day);
        for (const Entry& entry : entries) {
            EntryText text;
            // The text ends in '[' only before the very first entry; after that it ends in '}' and
            // a comma is needed.
            text.put(out.back() == '[' ? "{\"date\":\"" : ",{\"date\":\"");
            text.put({date.data(), date.size()});
            text.put("\",\"mode\":\"");
            text.put(mode_name(entry.mode));
            text.put("\",\"lesson\":");
            text.number(entry.lesson);
            text.put(",\"exercises\":");
            text.number(entry.tally.exercises);
            text.put(",\"correct\":");
            // Errors are what is stored, so the correct answers are the difference.
            text.number(entry.tally.exercises - entry.tally.errors);
            text.put(",\"avgResponseTimeMs\":");
            if (const auto average = average_response_ms(entry.tally)) {
                text.number(*average);
            } else {
                text.put("null");
            }
            text.put("}");
            out += text.text();
        }
        entries.clear();
    };

    auto days = db.prepare(
        "SELECT day, figures FROM day_stats WHERE user_id = ?1 AND day >= ?2 AND day <= ?3 "
        "ORDER BY day");
    // `end` is exclusive while the SQL bound is inclusive. With offset 0 it falls on a UTC
    // midnight, and without the - 1 one stored day too many would be read.
    days.bind(1, user_id)
        .bind(2, day_of_quarter(range.first))
        .bind(3, day_of_quarter(range.end - 1));
    while (days.step()) {
        const std::int64_t first_quarter = days.integer(0) * kQuartersPerDay;
        for_each_entry(days.blob(1), [&](const QuarterFigures& figures) {
            const std::int64_t quarter = first_quarter + figures.quarter;
            // With an offset, the first and last stored days reach beyond the local range; their
            // outer quarters are dropped here.
            if (quarter < range.first || quarter >= range.end) return;
            // With an offset of 60 minutes, quarter 92 (23:00 UTC) becomes 92 + 4 = 96, the first
            // quarter of the next local day.
            const std::int64_t day = floor_div(quarter + offset_quarters, kQuartersPerDay);
            // Rows come by day and entries by quarter, so a change of local day means the previous
            // one is complete. It must be flushed before local_day moves on, because flush takes
            // its date from there.
            if (day != local_day && !entries.empty()) flush();
            local_day = day;
            auto found = std::ranges::find_if(entries, [&](const Entry& entry) {
                return entry.lesson == figures.lesson && entry.mode == figures.mode;
            });
            if (found == entries.end()) {
                found = entries.insert(entries.end(), Entry{figures.mode, figures.lesson, {}});
            }
            found->tally += figures.tally;
        });
    }
    // The last day has no following one to trigger its flush.
    if (!entries.empty()) flush();
    out += "]}";
    return out;
}

namespace store {

// Reads the stored day, merges `more` into it and replaces the row. The steps need to run in one
// transaction: a write by another connection between the read and the INSERT would be overwritten.
void add_to_day(db::Connection& db, std::int64_t user_id, std::int64_t day,
                const DayFigures& more) {
    DayFigures figures;
    {
        // The inner block ends the SELECT before the same row is written.
        auto stored = db.prepare("SELECT figures FROM day_stats WHERE user_id = ?1 AND day = ?2");
        stored.bind(1, user_id).bind(2, day);
        if (stored.step()) figures = DayFigures::decode(stored.blob(0));
    }
    for (const QuarterFigures& entry : more.entries()) figures.add(entry);
    const std::string blob = figures.encode();
    db.prepare(
          "INSERT INTO day_stats (user_id, day, figures) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (user_id, day) DO UPDATE SET figures = excluded.figures")
        .bind(1, user_id)
        .bind(2, day)
        .bind_blob(3, blob.data(), static_cast<int>(blob.size()))
        .run();
}

void rebuild_day_figures(db::Connection& db) {
    // The rows must go first: add_to_day merges into what is stored, so old rows would be counted
    // twice.
    db.exec("DELETE FROM day_stats");
    // Gathers the whole history in memory, so that each day is encoded and written once and not
    // once per answer. The SELECT needs no order, since the map and add() sort.
    std::map<std::pair<std::int64_t, std::int64_t>, DayFigures> days;  // by user and day
    {
        auto answers = db.prepare(
            "SELECT user_id, created_at, mode, lesson, correct, response_time_ms FROM results");
        while (answers.step()) {
            const std::int64_t quarter = quarter_of(answers.integer(1));
            const std::int64_t day = day_of_quarter(quarter);
            const auto time = answers.optional_integer(5);
            // The quarter within its day, from 0 even before 1970: quarter -1 lies in day -1 and
            // gives -1 + 96 = 95. An answer without a time adds 0 to both the sum and the count of
            // times, so it does not pull the average down.
            days[{answers.integer(0), day}].add(
                {quarter - day * kQuartersPerDay,
                 mode_order(answers.optional_text(2).value_or(std::string(kUnspecifiedMode))),
                 answers.integer(3),
                 Tally{1, answers.integer(4) == 0 ? 1 : 0, time.value_or(0), time ? 1 : 0}});
        }
    }
    for (const auto& [key, figures] : days) add_to_day(db, key.first, key.second, figures);
}

}  // namespace store

}  // namespace pitchwell
