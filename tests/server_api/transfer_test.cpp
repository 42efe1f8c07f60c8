// Export and import of a user's answers: the documents, the merge without duplicates, the
// refusals, and the times they carry.

#include "api/export.h"
#include "api/timestamp.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

// A document holding these records.
json document(json records) {
    return {{"format", "pitchwell-results"}, {"version", 1}, {"results", std::move(records)}};
}

// An answer record as exported, at `when` (ISO 8601).
json record(const char* when, bool correct = true) {
    json result = answer(correct);
    result["createdAt"] = when;
    return result;
}

class TransferTest : public ApiTest {
  protected:
    std::string ann = register_user("ann");

    ApiResponse exported(const std::string& token, const std::string& query = "") {
        return api->handle(ApiRequest{"GET", "/api/results/export", nullptr, token, query});
    }

    json exported_document(const std::string& token) {
        const ApiResponse response = exported(token);
        EXPECT_EQ(response.status, 200) << json(response.body).dump();
        return json::parse(response.download.value().content);
    }

    Answer import(const std::string& token, const json& document) {
        return call("POST", "/api/results/import", document, token);
    }

    // The report without the answers' ids, which are the importing database's own.
    json report_without_ids(const std::string& token) {
        json result = report(token);
        for (auto& entry : result["recent"]) entry.erase("id");
        return result;
    }
};

TEST_F(TransferTest, TheJsonExportHoldsTheSettingsAndEveryAnswerOldestFirst) {
    ASSERT_EQ(call("PUT", "/api/settings",
                   {{"defaultLevel", 2},
                    {"iterationsPerLevel", 20},
                    {"responseTimeSeconds", 8},
                    {"noteNomenclature", "anglo"}},
                   ann)
                  .status,
              200);
    json older = {{"level", 2},       {"lesson", 3},      {"note", "HighDo"},
                  {"correct", false}, {"timedOut", true}, {"attempts", 0}};
    ASSERT_EQ(post_result(ann, older).status, 201);
    now += std::chrono::seconds(3);
    ASSERT_EQ(post_result(ann, answer()).status, 201);

    const ApiResponse response = exported(ann);
    ASSERT_TRUE(response.download);
    EXPECT_EQ(response.download->content_type, "application/json");
    EXPECT_EQ(response.download->filename, "pitchwell-results.json");
    EXPECT_EQ(json::parse(response.download->content), json::parse(R"({
        "format": "pitchwell-results", "version": 1,
        "exportedAt": "2026-03-05T15:07:12.042Z", "username": "ann",
        "settings": {"defaultLevel": 2, "iterationsPerLevel": 20, "responseTimeSeconds": 8,
                     "noteNomenclature": "anglo"},
        "results": [
          {"createdAt": "2026-03-05T15:07:09.042Z", "level": 2, "lesson": 3, "note": "HighDo",
           "correct": false, "timedOut": true, "attempts": 0, "responseTimeMs": null,
           "octaves": null, "key": null, "mode": null},
          {"createdAt": "2026-03-05T15:07:12.042Z", "level": 1, "lesson": 1, "note": "Do",
           "correct": true, "timedOut": false, "attempts": 1, "responseTimeMs": 1200,
           "octaves": "1", "key": "C", "mode": "major"}]})"));
}

TEST_F(TransferTest, TheCsvExportHasAHeaderRowAndCrlfLines) {
    json untimed = answer(false);
    untimed.erase("responseTimeMs");
    untimed.erase("mode");
    untimed["key"] = "F#";
    ASSERT_EQ(post_result(ann, untimed).status, 201);
    now += std::chrono::milliseconds(5);
    ASSERT_EQ(post_result(ann, answer()).status, 201);

    const ApiResponse response = exported(ann, "format=csv");
    ASSERT_TRUE(response.download);
    EXPECT_EQ(response.download->content_type, "text/csv; charset=utf-8");
    EXPECT_EQ(response.download->filename, "pitchwell-results.csv");
    EXPECT_EQ(response.download->content,
              "createdAt,level,lesson,note,correct,timedOut,attempts,responseTimeMs,octaves,key,"
              "mode\r\n"
              "2026-03-05T15:07:09.042Z,1,1,Do,false,false,1,,1,F#,\r\n"
              "2026-03-05T15:07:09.047Z,1,1,Do,true,false,1,1200,1,C,major\r\n");
}

TEST(CsvField, IsQuotedOnlyWhenItMustBe) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"F#", "F#"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\nend", "\"line\nend\""},
        {"Sol", "Sol"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

TEST_F(TransferTest, AnExportNeedsALoginAndAKnownFormat) {
    EXPECT_EQ(call("GET", "/api/results/export").status, 401);
    for (const char* query : {"format=xml", "format=", "format=csv&format=json", "format=CSV"}) {
        const ApiResponse response = exported(ann, query);
        EXPECT_EQ(response.status, 400) << query;
        EXPECT_EQ(json(response.body), json({{"error", "format must be json or csv"}})) << query;
    }
}

TEST_F(TransferTest, ExportThenImportIntoANewAccountGivesTheSameFiguresAndAgainNothingMore) {
    // Two answers of the same outcome at the same millisecond would be one: a second apart.
    const auto post_spaced = [&](std::string_view outcomes, json result) {
        for (const char outcome : outcomes) {
            result["correct"] = outcome == 'c';
            result["timedOut"] = outcome == 't';
            ASSERT_EQ(post_result(ann, result).status, 201);
            now += std::chrono::seconds(1);
        }
    };
    post_spaced("xxcccccccccc", answer());
    now += std::chrono::hours(26);
    json minor = answer(false);
    minor["level"] = 2;
    minor["mode"] = "minor";
    minor["note"] = "La";
    post_spaced("xtc", minor);
    post_spaced("c", record("ignored"));  // a posted answer's unknown fields are ignored
    // From an older client: exported with nulls for what it left out.
    post_spaced(
        "x", {{"level", 3}, {"lesson", 2}, {"note", "Si"}, {"timedOut", false}, {"attempts", 2}});
    const json file = exported_document(ann);

    const std::string bob = register_user("bob");
    const auto first = import(bob, file);
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_EQ(first.body,
              json::parse(R"({"added": 17, "duplicates": 0, "refused": 0, "firstRefusal": null})"));
    EXPECT_EQ(report_without_ids(bob), report_without_ids(ann));
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, bob).body,
              call("GET", "/api/results/daily", nullptr, ann).body);

    const auto again = import(bob, file);
    EXPECT_EQ(again.body,
              json::parse(R"({"added": 0, "duplicates": 17, "refused": 0, "firstRefusal": null})"));
    EXPECT_EQ(report_without_ids(bob), report_without_ids(ann));
    EXPECT_EQ(call("GET", "/api/settings", nullptr, bob).body["iterationsPerLevel"], 10);
}

TEST_F(TransferTest, ImportedAnswersTakeTheirPlaceInTime) {
    post_answers(ann, "xxxxx");  // stored at 15:07:09.042
    json older = json::array();
    for (int i = 0; i < 10; ++i) {
        older.push_back(record(("2026-03-01T10:00:0" + std::to_string(i) + "Z").c_str()));
    }
    older.push_back(record("2026-03-05T15:07:09.042Z", false));  // the same as a stored one
    older.push_back(record("2026-03-05T15:07:09.042Z", true));   // another outcome: not the same
    const auto response = import(ann, document(older));
    EXPECT_EQ(response.body,
              json::parse(R"({"added": 11, "duplicates": 1, "refused": 0, "firstRefusal": null})"));

    // In time order the ten right answers come first and master the lesson by the lifetime rate,
    // which it then keeps showing: 11 of 16.
    const json entry = lesson_entry(ann, "major", 1);
    EXPECT_EQ(entry["mastered"], true);
    EXPECT_EQ(entry["exercises"], 16);
    EXPECT_EQ(entry["successPercentage"], 69);
    const json recent = report(ann)["recent"];
    ASSERT_EQ(recent.size(), 16u);
    EXPECT_EQ(recent[15]["createdAt"], "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(recent[0]["createdAt"], "2026-03-05T15:07:09.042Z");

    const json days = call("GET", "/api/results/daily", nullptr, ann).body["days"];
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0]["date"], "2026-03-01");
    EXPECT_EQ(days[0]["exercises"], 10);
    EXPECT_EQ(days[1]["exercises"], 6);
    EXPECT_EQ(days[1]["correct"], 1);
}

struct BadRecord {
    const char* name;
    json record;
    const char* reason;
    friend void PrintTo(const BadRecord& c, std::ostream* out) { *out << c.record.dump(); }
};

class BadRecordTest : public TransferTest, public ::testing::WithParamInterface<BadRecord> {};

// The second of three records is bad: it is counted and named, the others are added.
TEST_P(BadRecordTest, IsRefusedAndTheOthersAdded) {
    const auto response = import(ann, document({record("2026-03-01T10:00:00Z"), GetParam().record,
                                                record("2026-03-01T10:00:02Z")}));
    ASSERT_EQ(response.status, 200) << response.body.dump();
    EXPECT_EQ(response.body["added"], 2);
    EXPECT_EQ(response.body["refused"], 1);
    EXPECT_EQ(response.body["firstRefusal"], std::string("record 2: ") + GetParam().reason);
    EXPECT_EQ(report(ann)["summary"][0]["exercises"], 2);
}

json record_with(const char* field, std::optional<json> value) {
    json result = record("2026-03-01T10:00:01Z");
    if (value) {
        result[field] = *value;
    } else {
        result.erase(field);
    }
    return result;
}

constexpr const char* kTime =
    "Invalid result: createdAt must be an ISO 8601 time such as 2026-03-05T15:07:09.042Z";

INSTANTIATE_TEST_SUITE_P(
    Fields, BadRecordTest,
    ::testing::Values(
        BadRecord{"notAnObject", 7, "Invalid result: expected a JSON object"},
        BadRecord{"level", record_with("level", 6),
                  "Invalid result: level must be an integer from 1 to 5"},
        BadRecord{"modeOfAnotherLevel", record_with("mode", "minor"),
                  "Invalid result: mode must be major for level 1"},
        BadRecord{"timeMissing", record_with("createdAt", std::nullopt), kTime},
        BadRecord{"timeNumber", record_with("createdAt", 1772723229042), kTime},
        BadRecord{"timeWithoutZone", record_with("createdAt", "2026-03-01T10:00:01"), kTime},
        BadRecord{"impossibleDate", record_with("createdAt", "2026-02-29T10:00:01Z"), kTime},
        BadRecord{"before1970", record_with("createdAt", "1969-12-31T23:59:59.999Z"),
                  "Invalid result: createdAt must not be before 1970"},
        // Today is 2026-03-05T15:07:09.042Z; another machine's clock may be a day ahead.
        BadRecord{"future", record_with("createdAt", "2026-03-06T15:07:09.043Z"),
                  "Invalid result: createdAt must not be in the future"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, OnlyTheFirstRefusalIsNamed) {
    const auto response = import(ann, document({record_with("level", 0), record("x"), 3}));
    EXPECT_EQ(response.body, json::parse(R"({"added": 0, "duplicates": 0, "refused": 3,
                  "firstRefusal": "record 1: Invalid result: level must be an integer from 1 to 5"})"));
}

TEST_F(TransferTest, ARecordADayAheadIsAccepted) {
    const auto response = import(ann, document({record("2026-03-06T15:07:09.042Z")}));
    EXPECT_EQ(response.body["added"], 1);
}

struct BadDocument {
    const char* name;
    json body;
    const char* error;
    friend void PrintTo(const BadDocument& c, std::ostream* out) { *out << c.body.dump(); }
};

class BadDocumentTest : public TransferTest, public ::testing::WithParamInterface<BadDocument> {};

TEST_P(BadDocumentTest, IsRefusedAndNothingIsStored) {
    const auto response = import(ann, GetParam().body);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, json({{"error", GetParam().error}}));
    EXPECT_EQ(report(ann)["recent"].size(), 0u);
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, ann).body["days"].size(), 0u);
}

json document_with(const char* field, std::optional<json> value) {
    json result = {{"format", "pitchwell-results"},
                   {"version", 1},
                   {"results", {record("2026-03-01T10:00:00Z")}}};
    if (value) {
        result[field] = *value;
    } else {
        result.erase(field);
    }
    return result;
}

constexpr const char* kFormat = "Not a Pitchwell results file (format must be pitchwell-results)";
constexpr const char* kVersion = "Unsupported results file version (version must be 1)";

INSTANTIATE_TEST_SUITE_P(
    Documents, BadDocumentTest,
    ::testing::Values(BadDocument{"noBody", nullptr, kFormat},
                      BadDocument{"list", json::array({record("2026-03-01T10:00:00Z")}), kFormat},
                      BadDocument{"formatMissing", document_with("format", std::nullopt), kFormat},
                      BadDocument{"otherFormat", document_with("format", "results"), kFormat},
                      BadDocument{"versionMissing", document_with("version", std::nullopt),
                                  kVersion},
                      BadDocument{"version2", document_with("version", 2), kVersion},
                      BadDocument{"versionText", document_with("version", "1"), kVersion},
                      BadDocument{"versionFraction", document_with("version", 1.0), kVersion},
                      BadDocument{"resultsMissing", document_with("results", std::nullopt),
                                  "results must be a list"},
                      BadDocument{"resultsObject", document_with("results", json::object()),
                                  "results must be a list"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, AnImportNeedsALogin) {
    EXPECT_EQ(
        call("POST", "/api/results/import", document({record("2026-03-01T10:00:00Z")})).status,
        401);
}

TEST(Iso8601, TimesWithTheirZoneAreRead) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2026-03-05T15:07:09.042Z", 1772723229042},
        {"2026-03-05t15:07:09.042z", 1772723229042},
        {"2026-03-05T15:07:09Z", 1772723229000},
        {"2026-03-05T15:07:09.0429999Z", 1772723229042},  // cut, not rounded
        {"2026-03-05T15:07:09.4Z", 1772723229400},
        {"2026-03-05T20:37:09.042+05:30", 1772723229042},
        {"2026-03-05T10:07:09.042-05:00", 1772723229042},
        {"1970-01-01T00:00:00Z", 0},
        {"2028-02-29T00:00:00Z", 1835395200000},
        {"2026-03-05T15:07:09.Z", std::nullopt},
        {"2026-03-05T15:07:09.0123456789Z", std::nullopt},
        {"2026-03-05 15:07:09Z", std::nullopt},
        {"2026-03-05T15:07Z", std::nullopt},
        {"2026-03-05T24:00:00Z", std::nullopt},
        {"2026-03-05T23:59:60Z", std::nullopt},
        {"2026-13-05T15:07:09Z", std::nullopt},
        {"2026-04-31T15:07:09Z", std::nullopt},
        {"2026-03-05T15:07:09+0530", std::nullopt},
        {"2026-03-05T15:07:09Z ", std::nullopt},
        {"+2026-03-05T15:07:09Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_iso8601(text), expected) << text;
}

TEST(Iso8601, WrittenTimesAreReadBack) {
    for (const std::int64_t ms :
         {std::int64_t{0}, std::int64_t{1772723229042}, std::int64_t{253402300799999}}) {
        EXPECT_EQ(parse_iso8601(iso8601_utc(ms)), ms) << ms;
    }
}

}  // namespace
}  // namespace pitchwell::test
