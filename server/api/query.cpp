/*
 * Splits a raw query into decoded parameter values and turns text into an integer under strict
 * rules. Names and values are decoded once, after the split at "&" and "=", so an encoded
 * separator stays part of its text: "a=1%262" gives "a" the single value "1&2".
 */
#include "query.h"

#include <charconv>

#include "common/hex_digit.h"

namespace pitchwell {

namespace {

// A "%" not followed by two hex digits is kept as it is; the value then fails its own check.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow: "%41" passes as 0 + 2 < 3, while "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> query_values(std::string_view query, std::string_view name) {
    std::vector<std::string> values;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        if (percent_decoded(pair.substr(0, equals)) != name) continue;
        // A name without "=" counts as given with an empty value, "a" like "a=".
        values.push_back(equals == std::string_view::npos
                             ? std::string()
                             : percent_decoded(pair.substr(equals + 1)));
    }
    return values;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    const std::size_t digits = text.starts_with('-') ? text.size() - 1 : text.size();
    // Eighteen digits fit in 64 bits, so the conversion below cannot overflow; a lone "-" counts
    // as none.
    if (digits == 0 || digits > 18) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace pitchwell
