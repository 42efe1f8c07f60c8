/*
 * Exports one user's answers as JSON or CSV in pieces, so that the whole history is never held in
 * memory here. The constructor prepares the head and fixes the highest answer id to include. Each
 * next() then borrows a connection, reads on from the last row written, and gives the connection
 * back, so none is held between pieces. Both formats go through write_row, which takes their
 * differences from a RowFormat.
 */
#include "export.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "confusion.h"
#include "query.h"
#include "timestamp.h"

namespace pitchwell {

namespace {

using json = nlohmann::ordered_json;

// The answers of one piece, from where the last ended, along the index (user_id, created_at, id).
constexpr const char* kAnswersSql =
    "SELECT created_at, level, lesson, note, correct, timed_out, attempts, response_time_ms, "
    "octaves, key, mode, wrong_answers, id FROM results WHERE user_id = ?1 AND id <= ?2 AND "
    "(created_at, id) > (?3, ?4) ORDER BY created_at, id";

// A bad byte in stored text must not make the export fail.
std::string dumped(const json& value) {
    // The -1 keeps the value on one line, and the replace handler writes U+FFFD for invalid UTF-8
    // where the default one would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_number(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Stored text is one of a few plain words; anything else goes through the JSON writer.
void append_json_string(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        // Bytes from 0x80 up fail this test whether char is signed (negative, below 0x20) or
        // unsigned (above 0x7f), so non-ASCII text goes to the JSON writer.
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
        out += dumped(json(std::string(text)));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// What each column holds, in the order of kExportColumns, which is that of kAnswersSql.
enum class Value { Time, Number, Flag, Text, Notes };
// A new column needs its entry at the same position here, in kExportColumns and in kAnswersSql. A
// forgotten last entry would still compile and count as Time, the enum's zero value.
constexpr std::array<Value, kExportColumns.size()> kColumnValues = {
    Value::Time,   Value::Number, Value::Number, Value::Text, Value::Flag, Value::Flag,
    Value::Number, Value::Number, Value::Text,   Value::Text, Value::Text, Value::Notes};

// How a format writes a row: what surrounds it, what stands for a value the answer was posted
// without, and how it writes text and the wrong answers (stored as names separated by spaces).
struct RowFormat {
    std::string_view start;
    std::string_view end;
    std::string_view absent;
    void (*text)(std::string& out, std::string_view text);
    void (*notes)(std::string& out, std::string_view names);
};

const RowFormat kJsonRow{"[", "]", "null", append_json_string,
                         [](std::string& out, std::string_view names) {
                             out += '[';
                             bool first = true;
                             // Names stored as "C4 E4" become ["C4","E4"], an array inside the
                             // row's array.
                             for (const auto& name : wrong_answers_of(names)) {
                                 if (!first) out += ',';
                                 first = false;
                                 append_json_string(out, name);
                             }
                             out += ']';
                         }};
// An absent value leaves an empty field, and the wrong answers stay one field, separated by spaces
// as stored.
const RowFormat kCsvRow{"", "\r\n", "",
                        [](std::string& out, std::string_view text) { out += csv_field(text); },
                        [](std::string& out, std::string_view names) { out += csv_field(names); }};

// One answer's row of kAnswersSql.
void write_row(const db::Statement& row, const RowFormat& format, std::string& out) {
    out += format.start;
    for (std::size_t column = 0; column < kColumnValues.size(); ++column) {
        if (column > 0) out += ',';
        const int at = static_cast<int>(column);
        const Value value = kColumnValues[column];
        // Time and Flag are read without a NULL test, so only the other kinds can come out as
        // absent.
        if (value == Value::Time) {
            format.text(out, iso8601_utc(row.integer(at)));
        } else if (value == Value::Flag) {
            out += row.integer(at) != 0 ? "true" : "false";
        } else if (value == Value::Number) {
            // A stored 0 is written as 0; only NULL counts as absent.
            if (const auto number = row.optional_integer(at)) {
                append_number(out, *number);
            } else {
                out += format.absent;
            }
        } else if (const auto text = row.optional_text(at)) {
            (value == Value::Notes ? format.notes : format.text)(out, *text);
        } else {
            out += format.absent;
        }
    }
    out += format.end;
}

std::string csv_header() {
    std::string out;
    for (const auto column : kExportColumns) {
        if (!out.empty()) out += ',';
        // Names are joined as they are, so a column name must not contain a comma, quote or line
        // break.
        out += column;
    }
    return out + "\r\n";
}

std::string json_head(db::Connection& db, const store::User& user, std::int64_t now_ms) {
    json columns = json::array();
    for (const auto column : kExportColumns) columns.push_back(column);
    std::string out = dumped(json{{"format", kExportFormatName},
                                  {"version", kExportVersion},
                                  {"exportedAt", iso8601_utc(now_ms)},
                                  {"username", user.username},
                                  {"settings", settings_json(store::load_settings(db, user.id))},
                                  {"columns", std::move(columns)}});
    // This relies on the object being dumped without trailing whitespace. The text {"format":...}
    // becomes {"format":...,"results":[ and next() adds the closing brackets after the last
    // answer.
    out.pop_back();  // the closing brace: the results follow, one answer per line
    out += ",\"results\":[";
    return out;
}

}  // namespace

Checked<ExportFormat> check_export_query(std::string_view query) {
    const auto values = query_values(query, "format");
    // No format at all means JSON; more than one value is refused, even if they agree.
    if (values.empty() || (values.size() == 1 && values[0] == "json")) return ExportFormat::Json;
    if (values.size() == 1 && values[0] == "csv") return ExportFormat::Csv;
    return std::string("format must be json or csv");
}

std::string csv_field(std::string_view text) {
    // A spreadsheet runs a cell that starts so as a formula, quoted or not.
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    // The apostrophe goes inside the quotes, as the cell's first character: =A"1 is written as
    // "'=A""1". Numbers do not pass through here, so a negative number column keeps its plain
    // minus sign.
    const std::string_view apostrophe = formula ? "'" : "";
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(apostrophe).append(text);
    }
    std::string out = "\"";
    out += apostrophe;
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

ExportStream::ExportStream(db::Pool& pool, db::Connection& db, const store::User& user,
                           ExportFormat format, std::int64_t now_ms)
    : pool_(pool),
      user_id_(user.id),
      format_(format),
      head_(format == ExportFormat::Json ? json_head(db, user, now_ms) : csv_header()) {
    // Answers stored later with higher ids are left out, so the export comes to an end even while
    // the user keeps practising. The maximum is taken over all users; an empty table gives NULL,
    // hence 0.
    auto last = db.prepare("SELECT max(id) FROM results");
    last.step();
    last_id_ = last.optional_integer(0).value_or(0);
}

// Appends to out and returns whether to call again. The call that returns false may have added the
// last rows and the closing brackets, so its output has to be sent too.
bool ExportStream::next(std::string& out) {
    if (done_) return false;
    const std::size_t start = out.size();
    out += head_;
    head_.clear();
    auto db = pool_.acquire();
    db::Transaction transaction(db, db::Transaction::Kind::Read);
    auto answers = db->prepare(kAnswersSql);
    // Resuming on the pair matters when times are equal: after time 1000 and id 7, the next piece
    // starts at id 8 of the same time, with no answer skipped or repeated.
    answers.bind(1, user_id_).bind(2, last_id_).bind(3, after_time_).bind(4, after_id_);
    // Checked before each row, so a piece can exceed kPieceBytes by part of one row. The head
    // counts towards the size, as start was taken before it.
    while (out.size() - start < kPieceBytes) {
        if (!answers.step()) {
            if (format_ == ExportFormat::Json) out += "\n]}\n";
            done_ = true;
            break;
        }
        write_answer(answers, out);
        // Read before the next step() moves the statement off this row.
        after_time_ = answers.integer(0);
        after_id_ = answers.integer(12);
    }
    return !done_;
}

void ExportStream::write_answer(const db::Statement& row, std::string& out) {
    if (format_ == ExportFormat::Json) {
        // The comma precedes every answer but the first, so none trails at the end. first_ lasts
        // across pieces, which keeps the separator right where one piece joins the next.
        out += first_ ? "\n" : ",\n";
        first_ = false;
    }
    write_row(row, format_ == ExportFormat::Json ? kJsonRow : kCsvRow, out);
}

}  // namespace pitchwell
