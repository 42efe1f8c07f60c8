#pragma once
// Reading an exported results file (export.h) from its text, record by record: the list of
// results is never built. A first pass checks the text (the rules of json_reading.h) and reads
// the head; a second gives each record in turn as the object a posted answer would be, of its
// plain values only (wrongAnswers, the one field that is a list, as a list of them, cut one past
// the most it may hold). A value that is itself a list or an object, or a text longer than any
// field can be, is never copied: a value every check refuses stands in for it, so the record is
// refused as it would be for any other wrong value. The whole costs time linear in the text and
// memory for one record at a time. Pure: no database.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "validation.h"

namespace pitchwell {

// What a file's head says, all that is needed to read its records.
struct ResultsFileHead {
    std::int64_t version = 0;
};

// The head of the file, or why the file as a whole is refused: "Invalid JSON" when the text is
// not JSON by the server's rules, else why it is not an exported document. An empty text counts as
// no document.
Checked<ResultsFileHead> read_results_head(std::string_view text);

// Calls `record` with each record of a file whose head was read, in the file's order: the record
// as a posted answer's body (with its createdAt), or why it cannot be one.
void read_results(std::string_view text, const ResultsFileHead& head,
                  const std::function<void(const Checked<nlohmann::json>&)>& record);

}  // namespace pitchwell
