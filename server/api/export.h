#pragma once
// A user's recorded answers as a file to keep: the JSON document that an import reads back, or
// CSV for spreadsheets (RFC 4180: CRLF line ends, a header row, quotes doubled). Both list the
// answers oldest first, with times in ISO 8601 UTC to the millisecond.

#include <cstdint>
#include <string>
#include <string_view>

#include "api.h"
#include "database.h"
#include "store.h"
#include "validation.h"

namespace pitchwell {

// What the document says it is; an import takes nothing else.
inline constexpr std::string_view kExportFormatName = "pitchwell-results";
inline constexpr std::int64_t kExportVersion = 1;

enum class ExportFormat { Json, Csv };

// The query of GET /api/results/export: "format", json (the default) or csv.
Checked<ExportFormat> check_export_query(std::string_view query);

// One CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);

// Every answer of the user, in the caller's read transaction; the document is built in memory
// (about 180 bytes per answer in JSON, 70 in CSV).
ApiResponse::Download export_answers(db::Connection& db, const store::User& user,
                                     ExportFormat format, std::int64_t now_ms);

}  // namespace pitchwell
