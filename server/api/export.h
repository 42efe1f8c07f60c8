#pragma once
// A user's recorded answers as a file to keep: the JSON document that an import reads back, or
// CSV for spreadsheets (RFC 4180: CRLF line ends, a header row, quotes doubled). Both list the
// answers oldest first, with times in ISO 8601 UTC to the millisecond, and are written as they
// are sent: the file is never held whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "api.h"
#include "database.h"
#include "results_format.h"
#include "store.h"
#include "validation.h"

namespace pitchwell {

enum class ExportFormat { Json, Csv };

// The query of GET /api/results/export: "format", json (the default) or csv.
Checked<ExportFormat> check_export_query(std::string_view query);

// One CSV field of text: quoted, with its quotes doubled, when it holds a comma, a quote or a line
// end; after an apostrophe when it starts with what would make a spreadsheet read a formula ("=",
// "+", "-", "@", a tab or a carriage return), so that it is shown as the text it is.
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
