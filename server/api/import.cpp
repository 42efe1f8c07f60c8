#include "import.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "daily.h"
#include "export.h"
#include "mastery.h"
#include "records.h"
#include "store.h"
#include "timestamp.h"

namespace pitchwell {

namespace {

using nlohmann::json;

struct Record {
    std::int64_t created_at = 0;
    ExerciseResult result;
};

// The columns a rows version names: all of them, or version 2's.
std::size_t columns_of(std::int64_t version) {
    return version == kRowsVersion ? kRowsVersionColumns : kExportColumns.size();
}

std::string column_list(std::size_t count) {
    std::string out;
    for (const auto column : std::span(kExportColumns).first(count)) {
        if (!out.empty()) out += ", ";
        out += column;
    }
    return out;
}

// The document's member of that name, null when it has none: read in place, since value() would
// copy it (the results are most of the document).
const json& member(const json& document, const char* name) {
    static const json kNone;
    const auto found = document.find(name);
    return found != document.end() ? *found : kNone;
}

std::optional<std::string> document_refusal(const json& document) {
    if (!document.is_object() || member(document, "format") != kExportFormatName) {
        return "Not a Pitchwell results file (format must be " + std::string(kExportFormatName) +
               ")";
    }
    const json& version = member(document, "version");
    const auto number = version.is_number_integer() ? version.get<std::int64_t>() : 0;
    if (number != kObjectsVersion && number != kRowsVersion && number != kExportVersion) {
        return "Unsupported results file version (version must be " +
               std::to_string(kObjectsVersion) + ", " + std::to_string(kRowsVersion) + " or " +
               std::to_string(kExportVersion) + ")";
    }
    if (number != kObjectsVersion) {
        const std::size_t count = columns_of(number);
        const json& columns = member(document, "columns");
        const bool expected = columns.is_array() && columns.size() == count &&
                              std::equal(kExportColumns.begin(), kExportColumns.begin() + count,
                                         columns.begin(), [](std::string_view name, const json& c) {
                                             return c.is_string() && c == name;
                                         });
        if (!expected) return "columns must be " + column_list(count);
    }
    if (!member(document, "results").is_array()) return "results must be a list";
    return std::nullopt;
}

// The export writes null for a field that the answer was posted without; a posted answer
// leaves it out instead, and only its response time may also be null.
constexpr std::array<std::string_view, 4> kLeftOut = {"octaves", "key", "mode", "wrongAnswers"};

bool left_out_when_null(std::string_view name) {
    return std::find(kLeftOut.begin(), kLeftOut.end(), name) != kLeftOut.end();
}

// Gives the record of version 1 to check: `record` itself, or the copy in `storage` without
// those nulls.
const json& as_posted(const json& record, json& storage) {
    const auto is_null = [&](std::string_view name) {
        const auto found = record.find(name);
        return found != record.end() && found->is_null();
    };
    if (!record.is_object() || std::none_of(kLeftOut.begin(), kLeftOut.end(), is_null)) {
        return record;
    }
    storage = record;
    for (const auto name : kLeftOut) {
        if (is_null(name)) storage.erase(std::string(name));
    }
    return storage;
}

// A row of the first `count` columns as the object a posted answer would be, with its time; none
// when it is not a row of that length.
std::optional<json> row_as_posted(const json& row, std::size_t count) {
    if (!row.is_array() || row.size() != count) return std::nullopt;
    json record = json::object();
    for (std::size_t i = 0; i < count; ++i) {
        if (row[i].is_null() && left_out_when_null(kExportColumns[i])) continue;
        record[std::string(kExportColumns[i])] = row[i];
    }
    return record;
}

// The record's time, or why it is refused.
Checked<std::int64_t> created_at_of(const json& record, std::int64_t now_ms) {
    const std::string prefix = "Invalid result: ";
    const auto found = record.find("createdAt");
    const auto time = found != record.end() && found->is_string()
                          ? parse_iso8601(found->get_ref<const std::string&>())
                          : std::nullopt;
    if (!time) {
        return prefix + "createdAt must be an ISO 8601 time such as 2026-03-05T15:07:09.042Z";
    }
    if (*time < 0) return prefix + "createdAt must not be before 1970";
    if (*time > now_ms + kImportClockSlackMs) return prefix + "createdAt must not be in the future";
    return *time;
}

bool already_stored(db::Connection& db, std::int64_t user_id, const Record& record) {
    auto query = db.prepare(
        "SELECT 1 FROM results WHERE user_id = ?1 AND created_at = ?2 AND level = ?3 AND "
        "lesson = ?4 AND note = ?5 AND correct = ?6 AND timed_out = ?7 LIMIT 1");
    query.bind(1, user_id)
        .bind(2, record.created_at)
        .bind(3, record.result.level)
        .bind(4, record.result.lesson)
        .bind(5, record.result.note)
        .bind(6, std::int64_t{record.result.correct})
        .bind(7, std::int64_t{record.result.timed_out});
    return query.step();
}

Tally tally_of(const ExerciseResult& result) {
    return Tally{1, result.correct ? 0 : 1, result.response_time_ms.value_or(0),
                 result.response_time_ms ? 1 : 0};
}

void add_to_level(db::Connection& db, std::int64_t user_id, std::int64_t level,
                  const Tally& tally) {
    db.prepare(
          "INSERT INTO level_stats (user_id, level, exercises, errors, response_time_sum, "
          "response_time_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
          "ON CONFLICT (user_id, level) DO UPDATE SET exercises = exercises + excluded.exercises, "
          "errors = errors + excluded.errors, "
          "response_time_sum = response_time_sum + excluded.response_time_sum, "
          "response_time_count = response_time_count + excluded.response_time_count")
        .bind(1, user_id)
        .bind(2, level)
        .bind(3, tally.exercises)
        .bind(4, tally.errors)
        .bind(5, tally.response_time_sum)
        .bind(6, tally.response_time_count)
        .run();
}

std::optional<std::string> stored_mode(const std::string& mode) {
    if (mode == kUnspecifiedMode) return std::nullopt;
    return mode;
}

// Adds to the lesson's figures, then takes its key from its latest answer and, unless it is
// mastered already, looks for the first answer, in time order, that masters it.
void update_lesson(db::Connection& db, std::int64_t user_id, const std::string& mode,
                   std::int64_t lesson, const Tally& tally) {
    auto key = db.prepare(
        "SELECT key FROM results WHERE user_id = ?1 AND mode IS ?2 AND lesson = ?3 "
        "ORDER BY created_at DESC, id DESC LIMIT 1");
    key.bind(1, user_id).bind(2, stored_mode(mode)).bind(3, lesson);
    key.step();
    const std::optional<std::string> last_key = key.optional_text(0);

    auto upsert = db.prepare(
        "INSERT INTO lesson_stats (user_id, mode, lesson, exercises, errors, response_time_sum, "
        "response_time_count, last_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT (user_id, mode, lesson) DO UPDATE SET "
        "exercises = exercises + excluded.exercises, errors = errors + excluded.errors, "
        "response_time_sum = response_time_sum + excluded.response_time_sum, "
        "response_time_count = response_time_count + excluded.response_time_count, "
        "last_key = excluded.last_key RETURNING mastered_by");
    upsert.bind(1, user_id)
        .bind(2, mode)
        .bind(3, lesson)
        .bind(4, tally.exercises)
        .bind(5, tally.errors)
        .bind(6, tally.response_time_sum)
        .bind(7, tally.response_time_count)
        .bind(8, last_key);
    upsert.step();
    const bool mastered = upsert.optional_integer(0).has_value();
    upsert.run();
    if (mastered) return;

    // Replays the lesson as its answers came, with the rule each posted answer is judged by.
    auto answers = db.prepare(
        "SELECT correct FROM results WHERE user_id = ?1 AND mode IS ?2 AND lesson = ?3 "
        "ORDER BY created_at, id");
    answers.bind(1, user_id).bind(2, stored_mode(mode)).bind(3, lesson);
    Tally lifetime;
    std::deque<bool> latest;  // newest first
    std::optional<MasteredBy> earned;
    while (!earned && answers.step()) {
        const bool error = answers.integer(0) == 0;
        ++lifetime.exercises;
        lifetime.errors += error ? 1 : 0;
        latest.push_front(error);
        if (latest.size() > kLongestRun) latest.pop_back();
        if (lifetime.exercises >= kMinLifetimeExercises) {
            earned = earned_mastery(lifetime, std::vector<bool>(latest.begin(), latest.end()));
        }
    }
    answers.run();
    if (!earned) return;
    db.prepare(
          "UPDATE lesson_stats SET mastered_by = ?4 WHERE user_id = ?1 AND mode = ?2 AND "
          "lesson = ?3")
        .bind(1, user_id)
        .bind(2, mode)
        .bind(3, lesson)
        .bind(4, static_cast<std::int64_t>(*earned))
        .run();
}

}  // namespace

Checked<ImportOutcome> import_answers(db::Connection& db, std::int64_t user_id,
                                      const json& document, std::int64_t now_ms) {
    if (const auto refusal = document_refusal(document)) return *refusal;

    ImportOutcome outcome;
    std::vector<Record> records;
    const json& results = document["results"];
    records.reserve(results.size());
    const bool rows = document["version"] != kObjectsVersion;
    const std::size_t count = columns_of(document["version"].get<std::int64_t>());
    for (std::size_t i = 0; i < results.size(); ++i) {
        json storage;
        std::optional<std::string> reason;
        const json* posted = nullptr;
        if (!rows) {
            posted = &as_posted(results[i], storage);
        } else if (auto record = row_as_posted(results[i], count)) {
            storage = std::move(*record);
            posted = &storage;
        } else {
            reason = "Invalid result: a row must be a list of " + std::to_string(count) +
                     " values in the order of columns";
        }
        if (posted != nullptr) {
            auto checked = check_result(*posted);
            if (auto* refused = std::get_if<std::string>(&checked)) {
                reason = std::move(*refused);
            } else {
                auto time = created_at_of(*posted, now_ms);
                if (auto* refused_time = std::get_if<std::string>(&time)) {
                    reason = std::move(*refused_time);
                } else {
                    records.push_back(Record{std::get<std::int64_t>(time),
                                             std::move(std::get<ExerciseResult>(checked))});
                }
            }
        }
        if (reason) {
            ++outcome.refused;
            if (!outcome.first_refusal) {
                outcome.first_refusal = "record " + std::to_string(i + 1) + ": " + *reason;
            }
        }
    }
    // Added in time order, so that the ids of a history imported into a new account follow it.
    if (!std::ranges::is_sorted(records, {}, &Record::created_at)) {
        std::ranges::stable_sort(records, {}, &Record::created_at);  // an export is sorted already
    }

    std::map<std::int64_t, Tally> levels;
    std::map<std::pair<std::string, std::int64_t>, Tally> lessons;
    std::map<std::int64_t, DayFigures> days;
    for (const Record& record : records) {
        if (already_stored(db, user_id, record)) {
            ++outcome.duplicates;
            continue;
        }
        store::insert_result_row(db, user_id, record.result, record.created_at);
        ++outcome.added;
        const std::string mode = record.result.mode.value_or(std::string(kUnspecifiedMode));
        const Tally tally = tally_of(record.result);
        levels[record.result.level] += tally;
        lessons[{mode, record.result.lesson}] += tally;
        const std::int64_t quarter = quarter_of(record.created_at);
        const std::int64_t day = day_of_quarter(quarter);
        days[day].add(
            {quarter - day * kQuartersPerDay, mode_order(mode), record.result.lesson, tally});
    }
    for (const auto& [level, tally] : levels) add_to_level(db, user_id, level, tally);
    for (const auto& [lesson, tally] : lessons) {
        update_lesson(db, user_id, lesson.first, lesson.second, tally);
    }
    for (const auto& [day, figures] : days) store::add_to_day(db, user_id, day, figures);
    return outcome;
}

}  // namespace pitchwell
