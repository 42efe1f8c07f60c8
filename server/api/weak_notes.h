#pragma once
// The errors per question note over each lesson's latest answers, from which the client weights
// the notes it asks when it focuses on weak notes.

#include <nlohmann/json.hpp>
#include <vector>

#include "lesson_figures.h"

namespace pitchwell {

// The report's "recentByNote": per lesson (modes in level order, then lesson) and per note that
// occurs in its latest answers (scale order), how many of them asked that note and how many of
// those were errors.
nlohmann::ordered_json recent_by_note(const std::vector<LessonFigures>& lessons);

}  // namespace pitchwell
