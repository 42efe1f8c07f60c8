/*
 * Turns time points into milliseconds since the Unix epoch, and such counts into UTC text and
 * back. For years of four digits the text reads back to the same count, since both directions keep
 * three fraction digits and count them forward from the whole second. Text that cannot be read
 * gives an empty result, not an exception.
 */
#include "timestamp.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace pitchwell {

std::int64_t epoch_ms(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string iso8601_utc(std::int64_t epoch_ms) {
    // Floor division, so times before 1970 still get a millisecond part from 0 to 999.
    std::int64_t seconds = epoch_ms / 1000;
    std::int64_t millis = epoch_ms % 1000;
    // For -1 the division gives 0 seconds and -1 ms, which become -1 second and 999 ms:
    // 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[80];  // room for any year the formatter could be handed
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                     utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                     utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    // snprintf returns the length the full text needs, so a value of the buffer's size or more
    // means the text was cut.
    if (length < 0 || length >= static_cast<int>(sizeof text)) {
        throw std::length_error("timestamp longer than its buffer");
    }
    return {text, static_cast<std::size_t>(length)};
}

namespace {

// `count` decimal digits at `at`, or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
    // A text that is too short gives -1 here, so the parser can ask for fixed positions without
    // checking the length first.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_iso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then Z or +HH:MM / -HH:MM.
    const int year = digits_at(text, 0, 4);
    const int month = digits_at(text, 5, 2);
    const int day = digits_at(text, 8, 2);
    const int hour = digits_at(text, 11, 2);
    const int minute = digits_at(text, 14, 2);
    const int second = digits_at(text, 17, 2);
    // The digit checks must stay first: a valid second proves that there are at least 19
    // characters, which keeps the separator lookups in bounds.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    // A leap second cannot be told apart from the next one in milliseconds since the epoch.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return std::nullopt;

    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits after the third are still checked but dropped, so .0429 gives 42.
            if (at - first < 3) millis = millis * 10 + (text[at] - '0');
            ++at;
        }
        const std::size_t count = at - first;
        if (count == 0 || count > 9) return std::nullopt;
        // Pads a short fraction: .5 is read as 5 and becomes 500.
        for (std::size_t i = count; i < 3; ++i) millis *= 10;
    }
    std::int64_t offset_minutes = 0;
    // Either zone form must end the text exactly, so trailing characters are refused.
    if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        at += 1;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        const int offset_hours = digits_at(text, at + 1, 2);
        const int offset_mins = digits_at(text, at + 4, 2);
        if (offset_hours < 0 || offset_hours > 23 || offset_mins < 0 || offset_mins > 59) {
            return std::nullopt;
        }
        offset_minutes = (text[at] == '-' ? -1 : 1) * (offset_hours * 60 + offset_mins);
        at += 6;
    } else {
        return std::nullopt;
    }

    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    const std::int64_t seconds = ((days * 24 + hour) * 60 + minute) * 60 + second;
    // A positive offset means local time is ahead of UTC, so it is subtracted: 20:37:09+05:30 less
    // 330 minutes is 15:07:09Z.
    return (seconds - offset_minutes * 60) * 1000 + millis;
}

}  // namespace pitchwell
