#pragma once
// What an exported results file is: the names and columns an export writes and an import reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pitchwell {

// What the document says it is; an import takes nothing else.
inline constexpr std::string_view kExportFormatName = "pitchwell-results";
// Version 3 gives each answer as a row of values in the order of its "columns". Version 2, which
// an import still reads, had the same rows without the last column; version 1 gave each answer as
// an object of named members.
inline constexpr std::int64_t kExportVersion = 3;
inline constexpr std::int64_t kRowsVersion = 2;
inline constexpr std::int64_t kObjectsVersion = 1;
// The columns of version 3, and the header row of CSV.
inline constexpr std::array<std::string_view, 12> kExportColumns = {
    "createdAt", "level",          "lesson",  "note", "correct", "timedOut",
    "attempts",  "responseTimeMs", "octaves", "key",  "mode",    "wrongAnswers"};
// Version 2's rows stop before wrongAnswers.
inline constexpr std::size_t kRowsVersionColumns = kExportColumns.size() - 1;

}  // namespace pitchwell
