#pragma once
// A user's recorded answers as a file to keep: the JSON document that an import reads back, or
// CSV for spreadsheets (RFC 4180: CRLF line ends, a header row, quotes doubled). Both list the
// answers oldest first, with times in ISO 8601 UTC to the millisecond, and are written as they
// are sent: the file is never held whole.

#include <array>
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

enum class ExportFormat { Json, Csv };

// The query of GET /api/results/export: "format", json (the default) or csv.
Checked<ExportFormat> check_export_query(std::string_view query);

// One CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);

// Every answer of a user, read in a read transaction of its own that lasts until the last
// piece, so the file is one consistent picture however long it takes to send.
class ExportStream final : public TextSource {
  public:
    // About this much text per piece.
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    // Begins the read transaction; db() serves the checks made in it before start().
    explicit ExportStream(db::Pool& pool);
    db::Connection& db() { return *lease_; }

    // The document's head (for JSON, the user's name and settings) is read here.
    void start(const store::User& user, ExportFormat format, std::int64_t now_ms);
    ExportFormat format() const { return format_; }

    bool next(std::string& out) override;

  private:
    void write_answer(std::string& out);

    db::Pool::Lease lease_;
    db::Transaction transaction_;
    db::Statement answers_;
    ExportFormat format_ = ExportFormat::Json;
    std::string head_;
    bool first_ = true;
    bool done_ = false;
};

// The file to save: its type, name and the started stream of its text.
ApiResponse::Download export_download(std::unique_ptr<ExportStream> answers);

}  // namespace pitchwell
