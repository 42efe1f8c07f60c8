#pragma once
// A user's recorded answers as a file to keep: the JSON document that an import reads back, or
// CSV for spreadsheets (RFC 4180: CRLF line ends, a header row, quotes doubled). Both list the
// answers oldest first, with times in ISO 8601 UTC to the millisecond, and are written as they
// are sent: the file is never held whole.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "database.h"
#include "results_format.h"
#include "store.h"
#include "text_source.h"
#include "validation.h"

namespace pitchwell {

enum class ExportFormat { Json, Csv };

// The query of GET /api/results/export: "format", json (the default) or csv.
Checked<ExportFormat> check_export_query(std::string_view query);

// One CSV field of text: quoted, with its quotes doubled, when it holds a comma, a quote or a line
// end; after an apostrophe when it starts with what would make a spreadsheet read a formula ("=",
// "+", "-", "@", a tab or a carriage return), so that it is shown as the text it is.
std::string csv_field(std::string_view text);

// Every answer of a user as one consistent picture, however long the file takes to send, without
// holding a connection or a read snapshot while it is sent: each piece is read in a read
// transaction of its own, from where the last one ended (in time order), and only answers that
// were stored when the export began are taken (answers are never changed or deleted, and every
// new one has a larger id). A slow reader so never keeps the write-ahead log from being
// checkpointed, nor a connection from the pool.
class ExportStream final : public TextSource {
  public:
    // About this much text per piece.
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    // Reads the document's head (for JSON, the user's name and settings) and which answers it
    // holds in the caller's read transaction on `db`; the pieces are read from `pool`.
    ExportStream(db::Pool& pool, db::Connection& db, const store::User& user, ExportFormat format,
                 std::int64_t now_ms);
    ExportFormat format() const { return format_; }

    bool next(std::string& out) override;

  private:
    void write_answer(const db::Statement& row, std::string& out);

    db::Pool& pool_;
    std::int64_t user_id_;
    ExportFormat format_;
    std::string head_;
    std::int64_t last_id_ = 0;  // the largest id when the export began: the answers it holds
    // Where the next piece starts: after this time and id.
    std::int64_t after_time_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t after_id_ = 0;
    bool first_ = true;
    bool done_ = false;
};

}  // namespace pitchwell
