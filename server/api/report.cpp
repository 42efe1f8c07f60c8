/*
 * Builds the progress report as JSON from figures already gathered, which it leaves unchanged. The
 * summaries and the recent answers each come from a helper that returns an array: levels and
 * lessons are sorted through pointers to the input, modes are merged from the lessons' tallies,
 * and recent answers keep the order they come in. The JSON type keeps members in the order they
 * are added, so reordering an initializer list changes the output.
 */
#include "report.h"

#include <algorithm>
#include <map>

#include "timestamp.h"
#include "weak_notes.h"

namespace pitchwell {

namespace {

using json = nlohmann::ordered_json;

// Level order, then "unspecified" (results recorded without a mode).
std::size_t mode_rank(std::string_view mode) {
    // A mode that is not found gives the array's size, 5, so "unspecified" and any unknown name
    // rank after the known modes 0 to 4.
    const auto found = std::find(kModes.begin(), kModes.end(), mode);
    return static_cast<std::size_t>(found - kModes.begin());
}

// Both branches are made json so that the conditional has one type; an absent value is sent as
// null and its member stays in the object.
json optional_value(const auto& value) { return value ? json(*value) : json(nullptr); }

json level_summary(const std::vector<LevelFigures>& levels) {
    std::vector<const LevelFigures*> ordered;
    ordered.reserve(levels.size());
    for (const auto& level : levels) ordered.push_back(&level);
    std::ranges::sort(ordered, {}, &LevelFigures::level);
    // Made an array explicitly: with no levels the result is [] and not null.
    json out = json::array();
    for (const auto* level : ordered) {
        out.push_back({{"level", level->level},
                       {"exercises", level->tally.exercises},
                       {"successPercentage", success_percentage(level->tally)},
                       {"avgResponseTimeMs", optional_value(average_response_ms(level->tally))}});
    }
    return out;
}

json mode_summary(const std::vector<LessonFigures>& lessons) {
    // The rank in the key gives level order, and the name keeps apart modes that share rank 5. So
    // "minor" (1) comes before "dominant7" (2), though not by name. A new key starts from a zero
    // tally.
    std::map<std::pair<std::size_t, std::string>, Tally> by_mode;
    // Counts and sums are added before any ratio is taken, so a mode's figures come from all its
    // answers and not from its lessons' percentages.
    for (const auto& lesson : lessons)
        by_mode[{mode_rank(lesson.mode), lesson.mode}] += lesson.tally;
    json out = json::array();
    for (const auto& [mode, tally] : by_mode) {
        out.push_back({{"mode", mode.second},
                       {"exercises", tally.exercises},
                       {"successPercentage", success_percentage(tally)},
                       {"avgResponseTimeMs", optional_value(average_response_ms(tally))}});
    }
    return out;
}

json lesson_summary(const std::vector<LessonFigures>& lessons) {
    std::vector<const LessonFigures*> ordered;
    ordered.reserve(lessons.size());
    for (const auto& lesson : lessons) ordered.push_back(&lesson);
    // Rank decides first, then name, then lesson: lesson 9 of "major" (0) comes before lesson 1 of
    // "minor" (1).
    std::ranges::sort(ordered, [](const LessonFigures* a, const LessonFigures* b) {
        return std::tuple(mode_rank(a->mode), a->mode, a->lesson) <
               std::tuple(mode_rank(b->mode), b->mode, b->lesson);
    });
    json out = json::array();
    for (const auto* lesson : ordered) {
        // A lesson without a last key reports "", where a recent answer without one reports null.
        out.push_back(
            {{"mode", lesson->mode},
             {"lesson", lesson->lesson},
             {"key", lesson->last_key.value_or("")},
             {"exercises", lesson->tally.exercises},
             {"successPercentage",
              success_percentage_of_lesson(lesson->tally, lesson->mastered, lesson->latest_errors)},
             {"avgResponseTimeMs", optional_value(average_response_ms(lesson->tally))},
             {"mastered", lesson->mastered.has_value()}});
    }
    return out;
}

// Neither sorts nor shortens the list; both its order and its length are the caller's.
json recent_answers(const std::vector<RecordedAnswer>& recent) {
    json out = json::array();
    for (const auto& answer : recent) {
        const ExerciseResult& result = answer.result;
        out.push_back({{"id", answer.id},
                       {"createdAt", iso8601_utc(answer.created_at_ms)},
                       {"level", result.level},
                       {"lesson", result.lesson},
                       {"note", result.note},
                       {"key", optional_value(result.key)},
                       {"mode", optional_value(result.mode)},
                       {"octaves", optional_value(result.octaves)},
                       {"correct", result.correct},
                       {"timedOut", result.timed_out},
                       {"attempts", result.attempts},
                       {"responseTimeMs", optional_value(result.response_time_ms)}});
    }
    return out;
}

}  // namespace

json progress_report(const Progress& progress) {
    // The lesson figures feed three of the five sections: two here and recentByNote, which ends up
    // last because it is added last.
    json report = {{"summary", level_summary(progress.levels)},
                   {"summaryByMode", mode_summary(progress.lessons)},
                   {"summaryByLesson", lesson_summary(progress.lessons)},
                   {"recent", recent_answers(progress.recent)}};
    // Moved in: the longest list, which an initializer list would copy whole.
    report["recentByNote"] = recent_by_note(progress.lessons);
    return report;
}

}  // namespace pitchwell
