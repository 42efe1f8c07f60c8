#include "export.h"

#include <functional>

#include "query.h"
#include "timestamp.h"

namespace pitchwell {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kCsvHeader =
    "createdAt,level,lesson,note,correct,timedOut,attempts,responseTimeMs,octaves,key,mode\r\n";

json optional_value(const auto& value) { return value ? json(*value) : json(nullptr); }

// A bad byte in stored text must not make the export fail.
std::string dumped(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Every answer of the user, oldest first.
void for_each_answer(db::Connection& db, std::int64_t user_id,
                     const std::function<void(std::int64_t, const ExerciseResult&)>& use) {
    auto query = db.prepare(
        "SELECT created_at, level, lesson, note, correct, timed_out, attempts, response_time_ms, "
        "octaves, key, mode FROM results WHERE user_id = ?1 ORDER BY created_at, id");
    query.bind(1, user_id);
    while (query.step()) {
        const ExerciseResult result{
            query.integer(1),          query.integer(2),       query.text(3),
            query.integer(4) != 0,     query.integer(5) != 0,  query.integer(6),
            query.optional_integer(7), query.optional_text(8), query.optional_text(9),
            query.optional_text(10)};
        use(query.integer(0), result);
    }
}

std::string json_document(db::Connection& db, const store::User& user, std::int64_t now_ms) {
    const UserSettings settings = store::load_settings(db, user.id);
    std::string out = dumped(json{{"format", kExportFormatName},
                                  {"version", kExportVersion},
                                  {"exportedAt", iso8601_utc(now_ms)},
                                  {"username", user.username},
                                  {"settings",
                                   {{"defaultLevel", settings.default_level},
                                    {"iterationsPerLevel", settings.iterations_per_level},
                                    {"responseTimeSeconds", settings.response_time_seconds},
                                    {"noteNomenclature", settings.note_nomenclature}}}});
    out.pop_back();  // the closing brace: the results follow, one answer per line
    out += ",\"results\":[";
    bool first = true;
    for_each_answer(db, user.id, [&](std::int64_t created_at, const ExerciseResult& result) {
        out += first ? "\n" : ",\n";
        first = false;
        out += dumped({{"createdAt", iso8601_utc(created_at)},
                       {"level", result.level},
                       {"lesson", result.lesson},
                       {"note", result.note},
                       {"correct", result.correct},
                       {"timedOut", result.timed_out},
                       {"attempts", result.attempts},
                       {"responseTimeMs", optional_value(result.response_time_ms)},
                       {"octaves", optional_value(result.octaves)},
                       {"key", optional_value(result.key)},
                       {"mode", optional_value(result.mode)}});
    });
    out += "\n]}\n";
    return out;
}

std::string csv_document(db::Connection& db, std::int64_t user_id) {
    std::string out = kCsvHeader;
    const auto text = [&](const std::optional<std::string>& value) {
        if (value) out += csv_field(*value);
    };
    for_each_answer(db, user_id, [&](std::int64_t created_at, const ExerciseResult& result) {
        out += iso8601_utc(created_at);
        out += ',' + std::to_string(result.level) + ',' + std::to_string(result.lesson) + ',';
        out += csv_field(result.note);
        out += result.correct ? ",true" : ",false";
        out += result.timed_out ? ",true," : ",false,";
        out += std::to_string(result.attempts) + ',';
        if (result.response_time_ms) out += std::to_string(*result.response_time_ms);
        out += ',';
        text(result.octaves);
        out += ',';
        text(result.key);
        out += ',';
        text(result.mode);
        out += "\r\n";
    });
    return out;
}

}  // namespace

Checked<ExportFormat> check_export_query(std::string_view query) {
    const auto values = query_values(query, "format");
    if (values.empty() || (values.size() == 1 && values[0] == "json")) return ExportFormat::Json;
    if (values.size() == 1 && values[0] == "csv") return ExportFormat::Csv;
    return std::string("format must be json or csv");
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

ApiResponse::Download export_answers(db::Connection& db, const store::User& user,
                                     ExportFormat format, std::int64_t now_ms) {
    if (format == ExportFormat::Csv) {
        return {"text/csv; charset=utf-8", "pitchwell-results.csv", csv_document(db, user.id)};
    }
    return {"application/json", "pitchwell-results.json", json_document(db, user, now_ms)};
}

}  // namespace pitchwell
