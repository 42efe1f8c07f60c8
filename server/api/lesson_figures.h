#pragma once
// What the report and the errors per note both read of a lesson: its stored figures and latest
// answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mastery.h"
#include "records.h"

namespace pitchwell {

// How many latest answers of each lesson the errors per note (recentByNote) are counted over.
inline constexpr std::size_t kWeakNoteWindow = 50;

struct LessonFigures {
    std::string mode;  // a mode, or kUnspecifiedMode
    std::int64_t lesson = 1;
    Tally tally;
    std::optional<std::string> last_key;  // key of the lesson's latest answer
    std::optional<MasteredBy> mastered;
    std::vector<bool> latest_errors;  // newest first, as many as latest_answers_needed asks
    struct Answer {
        std::string note;
        bool error = false;
    };
    std::vector<Answer> latest_answers{};  // newest first, at most kWeakNoteWindow
};

}  // namespace pitchwell
