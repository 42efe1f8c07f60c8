/*
 * Takes an exported document into a user's stored answers in two passes: read and check, then
 * write. The head is checked first and can refuse the document as a whole; after that each record
 * is checked and packed into a small Record, while a refused one is merely counted. The packed
 * records are put in time order and handed one at a time to store::add_answers, which pulls them
 * through a callback that unpacks each and drops those already stored. Wrong-answer lists sit in
 * one byte vector shared by all records, so a Record can be unpacked only together with that
 * vector.
 */
#include "import.h"

#include <algorithm>
#include <array>
#include <vector>

#include "records.h"
#include "results_file.h"
#include "store.h"
#include "timestamp.h"

namespace pitchwell {

namespace {

using nlohmann::json;

// A checked answer, held until all are sorted by time in as few bytes as it takes (32, against
// about 200 as an ExerciseResult): every text an answer may hold is one of a short table's.
struct Record {
    std::int64_t created_at = 0;
    // Where its wrong answers start in the import's WrongAnswers, plus one; 0: none sent.
    std::uint32_t wrong_answers = 0;
    std::int32_t attempts = 0;
    std::int32_t response_time_ms = -1;  // -1: none
    std::uint8_t level = 0;
    std::uint8_t lesson = 0;
    // Each the index in its table plus one; 0: none.
    std::uint8_t note = 0;
    std::uint8_t octaves = 0;
    std::uint8_t key = 0;
    std::uint8_t mode = 0;
    bool correct = false;
    bool timed_out = false;
};

// Gives the text's place in the table counted from 1, which leaves 0 free for an absent value: the
// first entry becomes 1. The text must be in the table, as a number past its end has no entry to
// turn back into.
template <std::size_t N>
std::uint8_t number_of(const std::array<std::string_view, N>& table,
                       const std::optional<std::string>& text) {
    if (!text) return 0;
    return static_cast<std::uint8_t>(std::find(table.begin(), table.end(), *text) - table.begin() +
                                     1);
}

// Undoes number_of: 0 gives none, 1 the table's first entry.
template <std::size_t N>
std::optional<std::string> text_of(const std::array<std::string_view, N>& table,
                                   std::uint8_t number) {
    if (number == 0) return std::nullopt;
    return std::string(table[number - 1]);
}

// The wrong answers of all records, a byte each: a record's count, then its notes' numbers.
using WrongAnswers = std::vector<std::uint8_t>;

// Appends one list and returns its position plus one. Two names added to an empty vector leave [2,
// a, b] and return 1; the next list then gets 4. A list that was sent but is empty still stores a
// count of 0, so it comes back as an empty list and not as none.
std::uint32_t add_wrong_answers(WrongAnswers& all,
                                const std::optional<std::vector<std::string>>& names) {
    if (!names) return 0;
    const auto start = static_cast<std::uint32_t>(all.size() + 1);
    all.push_back(static_cast<std::uint8_t>(names->size()));  // at most kMaxWrongAnswers
    for (const auto& name : *names) all.push_back(number_of(kNoteOrder, name));
    return start;
}

// As start is one more than the index of the count, all[start] is the first note: for start 1 the
// count is all[0] and the notes begin at all[1].
std::optional<std::vector<std::string>> wrong_answers_at(const WrongAnswers& all,
                                                         std::uint32_t start) {
    if (start == 0) return std::nullopt;
    std::vector<std::string> names;
    const std::uint8_t count = all[start - 1];
    for (std::size_t i = 0; i < count; ++i) names.push_back(*text_of(kNoteOrder, all[start + i]));
    return names;
}

// The checks keep the counts within 32 bits and the texts within their tables.
Record record_of(const ExerciseResult& result, std::int64_t created_at, WrongAnswers& wrong) {
    // The values stand in the order of Record's members, so a change to one order needs the same
    // change in the other.
    return Record{created_at,
                  add_wrong_answers(wrong, result.wrong_answers),
                  static_cast<std::int32_t>(result.attempts),
                  static_cast<std::int32_t>(result.response_time_ms.value_or(-1)),
                  static_cast<std::uint8_t>(result.level),
                  static_cast<std::uint8_t>(result.lesson),
                  number_of(kNoteOrder, result.note),
                  number_of(kOctaves, result.octaves),
                  number_of(kKeys, result.key),
                  number_of(kModes, result.mode),
                  result.correct,
                  result.timed_out};
}

// The note is dereferenced without a test because every answer has one, so its number is never 0;
// the optional texts go through as they are.
ExerciseResult result_of(const Record& record, const WrongAnswers& wrong) {
    return ExerciseResult{record.level,
                          record.lesson,
                          *text_of(kNoteOrder, record.note),
                          record.correct,
                          record.timed_out,
                          record.attempts,
                          record.response_time_ms < 0
                              ? std::nullopt
                              : std::optional<std::int64_t>(record.response_time_ms),
                          text_of(kOctaves, record.octaves),
                          text_of(kKeys, record.key),
                          text_of(kModes, record.mode),
                          wrong_answers_at(wrong, record.wrong_answers)};
}

// The record's time, or why it is refused.
Checked<std::int64_t> created_at_of(const json& record, std::int64_t now_ms) {
    const std::string prefix = "Invalid result: ";
    const auto found = record.find("createdAt");
    // A missing createdAt and one that is not a string both end as no time, and so get the same
    // refusal as text that does not parse.
    const auto time = found != record.end() && found->is_string()
                          ? parse_iso8601(found->get_ref<const std::string&>())
                          : std::nullopt;
    if (!time) {
        return prefix + "createdAt must be an ISO 8601 time such as 2026-03-05T15:07:09.042Z";
    }
    if (*time < 0) return prefix + "createdAt must not be before 1970";
    // The limit itself still passes: a time exactly 24 hours ahead is taken, one a millisecond
    // later is not.
    if (*time > now_ms + kImportClockSlackMs) return prefix + "createdAt must not be in the future";
    return *time;
}

// Compares the fields that identify an answer, not all of them: a record that differs only in
// attempts, response time, octaves, key, mode or wrong answers counts as already stored.
bool already_stored(db::Connection& db, std::int64_t user_id, std::int64_t created_at,
                    const ExerciseResult& result) {
    auto query = db.prepare(
        "SELECT 1 FROM results WHERE user_id = ?1 AND created_at = ?2 AND level = ?3 AND "
        "lesson = ?4 AND note = ?5 AND correct = ?6 AND timed_out = ?7 LIMIT 1");
    query.bind(1, user_id)
        .bind(2, created_at)
        .bind(3, result.level)
        .bind(4, result.lesson)
        .bind(5, result.note)
        .bind(6, std::int64_t{result.correct})
        .bind(7, std::int64_t{result.timed_out});
    return query.step();
}

}  // namespace

Checked<ImportOutcome> import_answers(db::Connection& db, std::int64_t user_id,
                                      std::string_view document, std::int64_t now_ms) {
    // Settled before any record is looked at, so a document refused here has caused no write.
    const auto head = read_results_head(document);
    if (const auto* refusal = std::get_if<std::string>(&head)) return *refusal;

    ImportOutcome outcome;
    std::vector<Record> records;
    WrongAnswers wrong_answers;
    std::int64_t number = 0;  // of the record, from 1
    read_results(document, std::get<ResultsFileHead>(head), [&](const Checked<json>& posted) {
        // Counted before the checks, so refused records keep their place: a bad one after two good
        // ones is "record 3".
        ++number;
        std::optional<std::string> reason;
        if (const auto* refused = std::get_if<std::string>(&posted)) {
            reason = *refused;
        } else {
            const json& record = std::get<json>(posted);
            // The answer is checked before its time, so a record wrong in both is refused for the
            // answer.
            auto checked = check_result(record);
            if (auto* refused_result = std::get_if<std::string>(&checked)) {
                reason = std::move(*refused_result);
            } else {
                auto time = created_at_of(record, now_ms);
                if (auto* refused_time = std::get_if<std::string>(&time)) {
                    reason = std::move(*refused_time);
                } else {
                    records.push_back(record_of(std::get<ExerciseResult>(checked),
                                                std::get<std::int64_t>(time), wrong_answers));
                }
            }
        }
        // A refused record does not stop the import. Just the first reason is kept, so the outcome
        // stays small however many records are bad.
        if (reason) {
            ++outcome.refused;
            if (!outcome.first_refusal) {
                outcome.first_refusal = "record " + std::to_string(number) + ": " + *reason;
            }
        }
    });
    // Added in time order, so that the ids of a history imported into a new account follow it.
    if (!std::ranges::is_sorted(records, {}, &Record::created_at)) {
        // Stable, so that answers with the same time keep the order they have in the document.
        std::ranges::stable_sort(records, {}, &Record::created_at);  // an export is sorted already
    }

    // Lives outside the callback, so each call goes on where the last one stopped. With records A,
    // B and C, of which B is stored already, the first call returns A, the second counts B as a
    // duplicate and returns C, and the third returns none. Duplicates are skipped inside the loop
    // because none means the end.
    std::size_t next = 0;
    store::add_answers(db, user_id, [&]() -> std::optional<store::TimedAnswer> {
        while (next < records.size()) {
            const Record& record = records[next++];
            ExerciseResult result = result_of(record, wrong_answers);
            if (already_stored(db, user_id, record.created_at, result)) {
                ++outcome.duplicates;
                continue;
            }
            // Counted as the answer is handed over; if store::add_answers throws, the outcome is
            // never returned.
            ++outcome.added;
            return store::TimedAnswer{std::move(result), record.created_at};
        }
        return std::nullopt;
    });
    return outcome;
}

}  // namespace pitchwell
