#include "results_file.h"

#include <algorithm>
#include <array>
#include <span>

#include "json_reading.h"
#include "results_format.h"

namespace pitchwell {

namespace {

using nlohmann::json;
using Sink = std::function<void(const Checked<json>&)>;

// Longer than any valid value of a field (a time with nanoseconds and an offset has 35
// characters); a longer text is refused by every check, so it need not be kept.
constexpr std::size_t kLongestKeptText = 64;

// Stands for a value that is not kept (a list, an object, a long text): a list, which every
// check of a field or a record refuses as it would the value itself.
json unkept() { return json::array(); }

// The export writes null for a field that the answer was posted without; a posted answer
// leaves it out instead, and only its response time may also be null.
constexpr std::array<std::string_view, 4> kLeftOut = {"octaves", "key", "mode", "wrongAnswers"};

bool left_out_when_null(std::string_view name) {
    return std::find(kLeftOut.begin(), kLeftOut.end(), name) != kLeftOut.end();
}

// The columns a rows version names: all of them, or version 2's.
std::size_t columns_of(std::int64_t version) {
    return version == kRowsVersion ? kRowsVersionColumns : kExportColumns.size();
}

std::string column_list(std::size_t count) {
    std::string out;
    for (const auto column : std::span(kExportColumns).first(count)) {
        if (!out.empty()) out += ", ";
        out += column;
    }
    return out;
}

std::string row_refusal(std::size_t count) {
    return "Invalid result: a row must be a list of " + std::to_string(count) +
           " values in the order of columns";
}

// The one field whose value is a list: of note names, each kept as a plain value is.
constexpr std::string_view kListColumn = "wrongAnswers";

// The column of that name, or none.
std::optional<std::size_t> column_of(std::string_view name) {
    const auto found = std::find(kExportColumns.begin(), kExportColumns.end(), name);
    if (found == kExportColumns.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kExportColumns.begin());
}

// Follows the parse's events to where each value sits in the document. Without a sink it reads
// the head (the first pass); with one, the records of results (the second).
class FileReader final : public nlohmann::json_sax<json> {
  public:
    FileReader() : cells_(json::object()) {}
    FileReader(const ResultsFileHead& head, const Sink& sink)
        : version_(head.version), sink_(&sink) {}

    Checked<ResultsFileHead> head() const;

    bool null() override {
        return value(Kind::Plain, [] { return json(nullptr); });
    }
    bool boolean(bool plain) override {
        return value(Kind::Plain, [&] { return json(plain); });
    }
    bool number_integer(number_integer_t plain) override {
        return value(Kind::Plain, [&] { return json(plain); });
    }
    bool number_unsigned(number_unsigned_t plain) override {
        return value(Kind::Plain, [&] { return json(plain); });
    }
    bool number_float(number_float_t plain, const string_t&) override {
        return value(Kind::Plain, [&] { return json(plain); });
    }
    bool string(string_t& text) override {
        if (text.size() > kLongestKeptText) return value(Kind::Plain, unkept);
        return value(Kind::Plain, [&] { return json(std::move(text)); });
    }
    bool binary(binary_t&) override { return false; }  // JSON text has none

    bool start_object(std::size_t) override {
        return value(Kind::Object, unkept) && shape_.open_object();
    }
    bool start_array(std::size_t) override {
        return value(Kind::Array, unkept) && shape_.open_array();
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override;

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Kind { Plain, Array, Object };
    enum class Member { Other, Format, Version, Columns, Results };
    enum class Place { Root, Member, Column, Record, Cell, Item, Inside };
    // The record being read: a row of values (versions 2 and 3), an object (version 1), or
    // something that cannot be one, whose contents are passed over.
    enum class Record { Row, Object, Other };

    Place place() const {
        const std::size_t depth = shape_.depth();
        if (depth == 0) return Place::Root;
        if (!root_object_) return Place::Inside;
        if (depth == 1) return Place::Member;
        if (depth == 2 && member_ == Member::Columns && columns_listed_) return Place::Column;
        if (member_ != Member::Results || !results_listed_ || sink_ == nullptr) {
            return Place::Inside;
        }
        if (depth == 2) return Place::Record;
        if (depth == 3) return Place::Cell;
        return depth == 4 && list_ ? Place::Item : Place::Inside;
    }

    bool rows() const { return version_ != kObjectsVersion; }
    std::size_t columns() const { return columns_of(version_); }

    // The column of the record's value being read, when it is one.
    std::optional<std::string_view> cell_name() const {
        if (record_ == Record::Row) {
            if (count_ < columns()) return kExportColumns[count_];
        } else if (record_ == Record::Object && cell_column_) {
            return kExportColumns[*cell_column_];
        }
        return std::nullopt;
    }

    // Every value, plain or the start of a list or object, before it is read into.
    template <typename Make>
    bool value(Kind kind, const Make& make) {
        switch (place()) {
            case Place::Root:
                root_object_ = kind == Kind::Object;
                break;
            case Place::Member:
                head_member(kind, make);
                break;
            case Place::Column: {
                const json name = kind == Kind::Plain ? make() : unkept();
                columns_match_ = columns_match_ && columns_ < kExportColumns.size() &&
                                 name.is_string() && name == kExportColumns[columns_];
                ++columns_;
                break;
            }
            case Place::Record:
                start_record(kind);
                break;
            case Place::Cell:
                if (kind == Kind::Array && cell_name() == kListColumn) {
                    list_ = json::array();  // the cell once the list is closed
                } else {
                    json plain = kind == Kind::Plain ? make() : unkept();
                    // What stands for a value not kept is a list, which the list column would
                    // take as one with nothing in it.
                    if (cell_name() == kListColumn && plain.is_array()) plain = json::object();
                    cell(std::move(plain));
                }
                break;
            case Place::Item:
                // One past the most a list may hold is enough for the check to refuse it.
                if (list_->size() <= kMaxWrongAnswers) {
                    list_->push_back(kind == Kind::Plain ? make() : unkept());
                }
                break;
            case Place::Inside:
                break;
        }
        return true;
    }

    template <typename Make>
    void head_member(Kind kind, const Make& make) {
        switch (member_) {
            case Member::Format:
                format_ok_ = kind == Kind::Plain && make() == kExportFormatName;
                break;
            case Member::Version:
                if (kind == Kind::Plain) {
                    const json version = make();
                    if (version.is_number_integer()) version_ = version.get<std::int64_t>();
                }
                break;
            case Member::Columns:
                columns_listed_ = kind == Kind::Array;
                break;
            case Member::Results:
                results_listed_ = kind == Kind::Array;
                break;
            case Member::Other:
                break;
        }
    }

    void start_record(Kind kind) {
        if (kind == Kind::Plain) {
            // Not a row, nor an object: refused as a row would be, or as a record.
            if (rows()) return (*sink_)(row_refusal(columns()));
            return (*sink_)(unkept());
        }
        const bool fits = rows() ? kind == Kind::Array : kind == Kind::Object;
        record_ = !fits ? Record::Other : rows() ? Record::Row : Record::Object;
        cells_ = json::object();
        count_ = 0;
        cell_column_.reset();
    }

    void cell(json&& plain) {
        if (const auto column = cell_name()) {
            if (!plain.is_null() || !left_out_when_null(*column)) {
                cells_[std::string(*column)] = std::move(plain);
            }
        }
        if (record_ == Record::Row) ++count_;
    }

    void end_record() {
        switch (record_) {
            case Record::Row:
                if (count_ != columns()) return (*sink_)(row_refusal(columns()));
                return (*sink_)(cells_);
            case Record::Object:
                return (*sink_)(cells_);
            case Record::Other:
                if (rows()) return (*sink_)(row_refusal(columns()));
                return (*sink_)(unkept());
        }
    }

    bool close() {
        shape_.close();
        if (shape_.depth() == 3 && list_ && place() == Place::Cell) {
            json list = std::move(*list_);
            list_.reset();
            cell(std::move(list));
        }
        if (shape_.depth() == 2 && place() == Place::Record) end_record();
        return true;
    }

    JsonShape shape_;
    std::int64_t version_ = 0;
    const Sink* sink_ = nullptr;
    bool root_object_ = false;
    Member member_ = Member::Other;  // of the top object, the one being read
    bool format_ok_ = false;
    bool columns_listed_ = false;
    bool columns_match_ = true;
    std::size_t columns_ = 0;
    bool results_listed_ = false;
    Record record_ = Record::Other;
    json cells_;  // the record as posted, so far
    std::size_t count_ = 0;
    std::optional<std::size_t> cell_column_;  // of the member being read, when it is one
    std::optional<json> list_;                // the list of kListColumn being read
};

bool FileReader::key(string_t& name) {
    if (!shape_.name(name)) return false;
    if (shape_.depth() == 1 && root_object_) {
        member_ = name == "format"    ? Member::Format
                  : name == "version" ? Member::Version
                  : name == "columns" ? Member::Columns
                  : name == "results" ? Member::Results
                                      : Member::Other;
    } else if (shape_.depth() == 3 && place() == Place::Cell) {
        cell_column_ = column_of(name);
    }
    return true;
}

Checked<ResultsFileHead> FileReader::head() const {
    if (!root_object_ || !format_ok_) {
        return "Not a Pitchwell results file (format must be " + std::string(kExportFormatName) +
               ")";
    }
    if (version_ != kObjectsVersion && version_ != kRowsVersion && version_ != kExportVersion) {
        return "Unsupported results file version (version must be " +
               std::to_string(kObjectsVersion) + ", " + std::to_string(kRowsVersion) + " or " +
               std::to_string(kExportVersion) + ")";
    }
    if (rows() && !(columns_listed_ && columns_match_ && columns_ == columns())) {
        return "columns must be " + column_list(columns());
    }
    if (!results_listed_) return std::string("results must be a list");
    return ResultsFileHead{version_};
}

}  // namespace

Checked<ResultsFileHead> read_results_head(std::string_view text) {
    FileReader reader;
    if (text.empty()) return reader.head();
    if (!json::sax_parse(text, &reader)) return std::string("Invalid JSON");
    return reader.head();
}

void read_results(std::string_view text, const ResultsFileHead& head, const Sink& record) {
    FileReader reader(head, record);
    json::sax_parse(text, &reader);
}

}  // namespace pitchwell
