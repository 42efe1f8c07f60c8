#pragma once
// What each degree is heard as: over a mode's (or one of its lessons') latest answers, how often
// each degree was asked and which degrees were answered for it instead.

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "validation.h"

namespace pitchwell {

// Enough answers for every degree of a lesson to be asked dozens of times, few enough that an
// old habit fades from the table once it is unlearnt.
inline constexpr std::int64_t kConfusionWindow = 500;

// The stored form of the wrong answers: the names separated by spaces, none kept as NULL.
std::optional<std::string> wrong_answers_text(const std::optional<std::vector<std::string>>& names);
std::vector<std::string> wrong_answers_of(std::string_view text);

// The query of GET /api/results/confusion: "mode" (required), "lesson" (optional).
struct ConfusionQuery {
    std::string mode;
    std::optional<std::int64_t> lesson;
};
Checked<ConfusionQuery> check_confusion_query(std::string_view query);

// One answer of the window: the note asked and, when the client said, its wrong answers.
struct AskedNote {
    std::string note;
    std::optional<std::vector<std::string>> wrong_answers;
};

struct ConfusionRow {
    std::string note;
    std::int64_t asked = 0;                           // answers that say what was answered wrongly
    std::map<std::string, std::int64_t> first_wrong;  // by degree answered first
    std::map<std::string, std::int64_t> all_wrong;    // by degree, every wrong answer
};

struct Confusion {
    std::int64_t answers = 0;          // answers in the window
    std::int64_t recorded = 0;         // of those, the ones that say what was answered wrongly
    std::vector<std::string> degrees;  // the mode's degrees in scale order
    std::vector<ConfusionRow> rows;    // one per degree, in the same order
};

// The mode's degrees in scale order, without those it does not have (Fa in augmented).
std::vector<std::string> mode_degrees(std::string_view mode);

// The table of the answers given (newest first or not: the order does not matter). Answers of a
// degree outside the mode, and wrong answers naming one, are left out.
Confusion tally_confusion(std::string_view mode, const std::vector<AskedNote>& answers);

// The user's latest kConfusionWindow answers of the query's selection, tallied.
Confusion load_confusion(db::Connection& db, std::int64_t user_id, const ConfusionQuery& query);

nlohmann::ordered_json confusion_json(const ConfusionQuery& query, const Confusion& confusion);

}  // namespace pitchwell
