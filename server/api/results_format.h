#pragma once
// What an exported results file is: the names and columns an export writes and an import reads.

#include <array>
#include <cstdint>
#include <string_view>

namespace pitchwell {

// What the document says it is; an import takes nothing else.
inline constexpr std::string_view kExportFormatName = "pitchwell-results";
// Version 2 gives each answer as a row of values in the order of its "columns"; version 1,
// which an import still reads, gave each as an object of named members.
inline constexpr std::int64_t kExportVersion = 2;
inline constexpr std::int64_t kObjectsVersion = 1;
// The columns of version 2, and the header row of CSV.
inline constexpr std::array<std::string_view, 11> kExportColumns = {
    "createdAt", "level",          "lesson",  "note", "correct", "timedOut",
    "attempts",  "responseTimeMs", "octaves", "key",  "mode"};

}  // namespace pitchwell
