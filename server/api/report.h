#pragma once
// The progress report, computed from the stored per-level and per-lesson figures and the latest
// answers; nothing here grows with the length of a user's history.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lesson_figures.h"
#include "records.h"

namespace pitchwell {

struct LevelFigures {
    std::int64_t level = 1;
    Tally tally;
};

struct RecordedAnswer {
    std::int64_t id = 0;
    std::int64_t created_at_ms = 0;
    ExerciseResult result;
};

struct Progress {
    std::vector<LevelFigures> levels;
    std::vector<LessonFigures> lessons;
    std::vector<RecordedAnswer> recent;  // newest first
};

// How many answers the report lists.
inline constexpr std::size_t kRecentAnswers = 50;

// The report's JSON: summary (by level), summaryByMode (level order, then "unspecified"),
// summaryByLesson (the same mode order, then lesson) and recent, in whatever order the figures
// come. Members keep the records' order: the fields the client reads first, in its order, then
// the others.
nlohmann::ordered_json progress_report(const Progress& progress);

}  // namespace pitchwell
