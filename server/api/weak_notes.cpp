/*
 * Counts answers and errors per lesson and question note, and returns them as one flat JSON array
 * of rows. Lessons are sorted through pointers, which leaves the caller's vector untouched and
 * copies no answers. A fresh tally, indexed by position in kNoteOrder, is then filled for each
 * lesson and written out in that order.
 */
#include "weak_notes.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace pitchwell {

nlohmann::ordered_json recent_by_note(const std::vector<LessonFigures>& lessons) {
    std::vector<const LessonFigures*> ordered;
    ordered.reserve(lessons.size());
    for (const auto& lesson : lessons) ordered.push_back(&lesson);
    // The mode's name follows its rank so that modes sharing a rank are still kept apart and their
    // lessons do not interleave.
    std::ranges::sort(ordered, [](const LessonFigures* a, const LessonFigures* b) {
        return std::tuple(mode_order(a->mode), a->mode, a->lesson) <
               std::tuple(mode_order(b->mode), b->mode, b->lesson);
    });
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto* lesson : ordered) {
        std::array<Tally, kNoteOrder.size()> per_note{};
        for (const auto& answer : lesson->latest_answers) {
            const auto found = std::find(kNoteOrder.begin(), kNoteOrder.end(), answer.note);
            if (found == kNoteOrder.end()) continue;
            Tally& tally = per_note[static_cast<std::size_t>(found - kNoteOrder.begin())];
            ++tally.exercises;
            tally.errors += answer.error ? 1 : 0;
        }
        for (std::size_t note = 0; note < kNoteOrder.size(); ++note) {
            if (per_note[note].exercises == 0) continue;
            // Member by member: an initializer list copies each value once more, which for a
            // few hundred entries is most of the report's time.
            auto& entry = out.emplace_back(nlohmann::ordered_json::object())
                              .get_ref<nlohmann::ordered_json::object_t&>();
            // Room for the five members below. emplace_back is the underlying vector's and does
            // not look for an equal key, so the names must stay distinct.
            entry.reserve(5);
            entry.emplace_back("mode", lesson->mode);
            entry.emplace_back("lesson", lesson->lesson);
            entry.emplace_back("note", kNoteOrder[note]);
            entry.emplace_back("answers", per_note[note].exercises);
            entry.emplace_back("errors", per_note[note].errors);
        }
    }
    return out;
}

}  // namespace pitchwell
