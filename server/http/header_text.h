#pragma once
// Small text helpers for header values.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace pitchwell::http {

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The text up to the first `separator` (all of it when there is none), which is taken off `rest`
// together with the separator.
inline std::string_view next_item(std::string_view& rest, char separator) {
    const auto at = rest.find(separator);
    const std::string_view item = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return item;
}

// Without surrounding spaces and tabs.
inline std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace pitchwell::http
