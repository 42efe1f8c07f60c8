/*
 * Builds a table of which degrees were answered in place of the one asked. A query string is
 * checked into a mode and perhaps a lesson, the latest matching answers are read from the database
 * and tallied, and the tally is written as JSON. The mode's degree list fixes both the rows and
 * the order of the counts within them. Wrong answers are stored as one text, joined and split by a
 * pair of functions here that must agree on the separator.
 */
#include "confusion.h"

#include <algorithm>

#include "query.h"
#include "records.h"

namespace pitchwell {

namespace {

using json = nlohmann::ordered_json;

// Walks the degrees and not the map, which would give the names alphabetically instead of in scale
// order. A degree without a count gets no member, not a zero.
json counts_json(const std::vector<std::string>& degrees,
                 const std::map<std::string, std::int64_t>& counts) {
    json out = json::object();
    for (const auto& degree : degrees) {
        if (const auto found = counts.find(degree); found != counts.end()) {
            out[degree] = found->second;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> wrong_answers_text(
    const std::optional<std::vector<std::string>>& names) {
    // No list and an empty list stay apart: the first gives no text, the second an empty text that
    // wrong_answers_of turns back into an empty list. A name must not contain a space, or it would
    // come back as two.
    if (!names) return std::nullopt;
    std::string text;
    for (const auto& name : *names) {
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}

std::vector<std::string> wrong_answers_of(std::string_view text) {
    std::vector<std::string> names;
    while (!text.empty()) {
        // Without a further space, the piece runs to the end. "Fa Fa" gives end 2 and drops 3
        // characters, then end 2 again and drops the last 2. Doubled spaces give empty pieces,
        // which are skipped.
        const std::size_t end = std::min(text.find(' '), text.size());
        if (end > 0) names.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return names;
}

Checked<ConfusionQuery> check_confusion_query(std::string_view query) {
    ConfusionQuery confusion;
    const auto modes = query_values(query, "mode");
    if (modes.size() != 1 || std::find(kModes.begin(), kModes.end(), modes[0]) == kModes.end()) {
        return std::string("mode must be one of major, minor, dominant7, diminished, augmented");
    }
    confusion.mode = modes[0];
    const auto lessons = query_values(query, "lesson");
    if (!lessons.empty()) {
        // A repeated lesson is treated like one that is no integer, so both get the same message.
        const auto lesson = lessons.size() == 1 ? parse_integer(lessons[0]) : std::nullopt;
        if (!lesson || *lesson < 1 || *lesson > 6) {
            return std::string("lesson must be an integer from 1 to 6");
        }
        confusion.lesson = *lesson;
    }
    return confusion;
}

std::vector<std::string> mode_degrees(std::string_view mode) {
    std::vector<std::string> degrees;
    for (const auto note : kNoteOrder) {
        if (mode == "augmented" && note == "Fa") continue;  // its scale has no fourth
        degrees.emplace_back(note);
    }
    return degrees;
}

Confusion tally_confusion(std::string_view mode, const std::vector<AskedNote>& answers) {
    Confusion confusion;
    confusion.degrees = mode_degrees(mode);
    // All rows are made before counting: a degree that was not asked still shows with zeros, and
    // the pointers row_of returns stay valid because rows does not grow afterwards.
    for (const auto& degree : confusion.degrees) confusion.rows.push_back({degree, 0, {}, {}});
    const auto row_of = [&](std::string_view note) -> ConfusionRow* {
        const auto found = std::find_if(confusion.rows.begin(), confusion.rows.end(),
                                        [&](const ConfusionRow& row) { return row.note == note; });
        return found != confusion.rows.end() ? &*found : nullptr;
    };
    const auto in_mode = [&](const std::string& degree) {
        return std::find(confusion.degrees.begin(), confusion.degrees.end(), degree) !=
               confusion.degrees.end();
    };
    for (const auto& answer : answers) {
        ++confusion.answers;
        if (!answer.wrong_answers) continue;
        // Counted before the row is looked up, so an answer for a degree outside the mode still
        // adds to both totals, and the rows' asked counts may sum to less than recorded.
        ++confusion.recorded;
        ConfusionRow* row = row_of(answer.note);
        if (row == nullptr) continue;
        ++row->asked;
        bool first = true;
        for (const auto& wrong : *answer.wrong_answers) {
            if (!in_mode(wrong)) continue;
            // The first wrong answer within the mode, not the first in the list: in augmented, Fa
            // followed by a degree of the mode counts that degree as first.
            if (first) ++row->first_wrong[wrong];
            first = false;
            ++row->all_wrong[wrong];
        }
    }
    return confusion;
}

Confusion load_confusion(db::Connection& db, std::int64_t user_id, const ConfusionQuery& query) {
    // Each form reads one covering index in order (results_by_lesson, results_by_mode) and stops at
    // the window's end, however long the history.
    auto latest = query.lesson
                      ? db.prepare(
                            "SELECT note, wrong_answers FROM results WHERE user_id = ?1 AND "
                            "mode = ?2 AND lesson = ?3 ORDER BY created_at DESC, id DESC LIMIT ?4")
                      : db.prepare(
                            "SELECT note, wrong_answers FROM results WHERE user_id = ?1 AND "
                            "mode = ?2 ORDER BY created_at DESC, id DESC LIMIT ?4");
    // The limit is ?4 in both statements so that these binds fit either; ?3 occurs only in the one
    // with a lesson.
    latest.bind(1, user_id).bind(2, query.mode).bind(4, kConfusionWindow);
    if (query.lesson) latest.bind(3, *query.lesson);
    std::vector<AskedNote> answers;
    while (latest.step()) {
        AskedNote answer{latest.text(0), std::nullopt};
        // NULL leaves the list unset, so the answer counts in the window but not as recorded.
        if (const auto text = latest.optional_text(1))
            answer.wrong_answers = wrong_answers_of(*text);
        answers.push_back(std::move(answer));
    }
    return tally_confusion(query.mode, answers);
}

json confusion_json(const ConfusionQuery& query, const Confusion& confusion) {
    json rows = json::array();
    for (const auto& row : confusion.rows) {
        rows.push_back({{"note", row.note},
                        {"asked", row.asked},
                        {"firstWrong", counts_json(confusion.degrees, row.first_wrong)},
                        {"allWrong", counts_json(confusion.degrees, row.all_wrong)}});
    }
    // The lesson member is present either way, null when the whole mode was asked for.
    return {{"mode", query.mode},
            {"lesson", query.lesson ? json(*query.lesson) : json(nullptr)},
            {"answers", confusion.answers},
            {"recorded", confusion.recorded},
            {"degrees", confusion.degrees},
            {"rows", std::move(rows)}};
}

}  // namespace pitchwell
