/*
 * Compares and trims header text in place, without copying it.
 */
#pragma once
// Small text helpers for header values.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace pitchwell::http {

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Sizes go first because std::equal gets no end for b. The casts matter because std::tolower
    // is undefined for negative char values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Without surrounding spaces and tabs.
inline std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // A view into the caller's characters, valid only as long as they are.
    return text;
}

}  // namespace pitchwell::http
