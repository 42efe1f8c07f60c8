#pragma once
// Reading back an exported document into a user's answers. Every record is read and checked in
// turn as a posted answer is, plus its time; the valid ones not stored already are added in time
// order by store::add_answers, as a posted answer is, which brings the figures they change up to
// date, all in the caller's one write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database.h"
#include "validation.h"

namespace pitchwell {

// Times of another machine may run somewhat ahead of this one's; later ones cannot be answers.
inline constexpr std::int64_t kImportClockSlackMs = 24 * 60 * 60 * 1000;

struct ImportOutcome {
    std::int64_t added = 0;
    std::int64_t duplicates = 0;  // the same time, level, lesson, note and outcome already stored
    std::int64_t refused = 0;
    std::optional<std::string> first_refusal;  // "record 7: <reason>", records counted from 1
};

// The outcome, or why the document (its text, read record by record: results_file.h) is refused
// as a whole: not JSON by the server's rules ("Invalid JSON") or not an exported document.
// Nothing is written then.
Checked<ImportOutcome> import_answers(db::Connection& db, std::int64_t user_id,
                                      std::string_view document, std::int64_t now_ms);

}  // namespace pitchwell
