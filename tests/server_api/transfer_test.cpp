// Export and import of a user's answers: the documents, the merge without duplicates, the
// refusals, and the times they carry.

#include "api/export.h"
#include "api/timestamp.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

// A document of version 1 holding these records, each an object.
json document(json records) {
    return {{"format", "pitchwell-results"}, {"version", 1}, {"results", std::move(records)}};
}

// The eleven columns of version 2, in the order that as_row, rows_document and the message kRow
// rely on. The export writes version 3, which has a twelfth, wrongAnswers, so this list is not the
// one an exported file carries.
const json kColumns = {"createdAt", "level",          "lesson",  "note", "correct", "timedOut",
                       "attempts",  "responseTimeMs", "octaves", "key",  "mode"};

// A record of version 1 as a row of version 2: its values in the order of the columns, null for
// those it leaves out. Anything but an object stays as it is.
json as_row(const json& record) {
    // Lets a bad record such as the number 7 reach the import unchanged inside a rows document,
    // where it is refused as a row and not as an object.
    if (!record.is_object()) return record;
    json row = json::array();
    // A field the record lacks becomes null, so a record without level gives a row that still has
    // 11 values and is refused for its level, not for its length. Fields outside the columns are
    // dropped.
    for (const auto& column : kColumns) row.push_back(record.value(column, json()));
    return row;
}

// A document of version 2 holding these records as rows.
json rows_document(const json& records) {
    // Starts as an empty list, not as null, so that results is a list even when there are no
    // records. Looping over a null json visits nothing, which is why rows_document({}) also works.
    json rows = json::array();
    for (const auto& record : records) rows.push_back(as_row(record));
    return {{"format", "pitchwell-results"},
            {"version", 2},
            {"columns", kColumns},
            {"results", std::move(rows)}};
}

// The whole text of a download, read piece by piece as the HTTP layer reads it.
std::string text_of(const ApiResponse& response) {
    std::string text;
    // The body is empty because next does the work: it appends a piece to text and returns false
    // once the end is reached. value() throws when the response holds no download, so a refused
    // export fails the test instead of passing as an empty text.
    while (response.download.value().content->next(text)) {
    }
    return text;
}

// An answer record as exported, at `when` (ISO 8601).
json record(const char* when, bool correct = true) {
    // The time is not checked here, so tests can pass texts that are no time at all, such as "x"
    // or "ignored". The rest is the usual answer: level 1, lesson 1, Do, one attempt, 1200 ms,
    // octaves "1", C major.
    json result = answer(correct);
    result["createdAt"] = when;
    return result;
}

// Sends exports and imports through api->handle, as a real request would go. The test clock `now`
// starts at 2026-03-05T15:07:09.042Z and moves only when a test adds to it, so the times in the
// expected documents can be written out in full.
class TransferTest : public ApiTest {
  protected:
    // The session token, not the name: it is what the helpers take as `token`. The account is
    // registered while the fixture is constructed, so each test starts with ann already there and
    // without answers.
    std::string ann = register_user("ann");

    ApiResponse exported(const std::string& token, const std::string& query = "") {
        return api->handle(ApiRequest{"GET", "/api/results/export", nullptr, token, query});
    }

    json exported_document(const std::string& token) {
        const ApiResponse response = exported(token);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // The parse below throws if the text is not JSON, which also fails the test.
        EXPECT_EQ(response.status, 200) << json(response.body).dump();
        return json::parse(text_of(response));
    }

    // The document as the HTTP layer hands it on: its text.
    Answer import(const std::string& token, const json& document) {
        return import_text(token, document.dump());
    }

    Answer import_text(const std::string& token, const std::string& text) {
        // The parsed body stays null and the document travels in body_text, since the import reads
        // the text itself. That lets tests send what a json value cannot hold, such as an object
        // that gives a name twice.
        ApiRequest request{"POST", "/api/results/import", nullptr, token};
        request.body_text = text;
        ApiResponse response = api->handle(request);
        return {response.status, json(response.body), response.cookie, response.session_token};
    }

    // The report without the answers' ids, which are the importing database's own.
    json report_without_ids(const std::string& token) {
        json result = report(token);
        // Two accounts with the same answers get different ids, so reports can be compared across
        // accounts only once these are gone. The order of the entries is kept and still counts.
        for (auto& entry : result["recent"]) entry.erase("id");
        return result;
    }
};

TEST_F(TransferTest, TheJsonExportHoldsTheSettingsAndEveryAnswerOldestFirst) {
    ASSERT_EQ(call("PUT", "/api/settings",
                   {{"defaultLevel", 2},
                    {"iterationsPerLevel", 20},
                    {"responseTimeSeconds", 8},
                    {"noteNomenclature", "anglo"},
                    {"dailyGoal", 35}},
                   ann)
                  .status,
              200);
    // Leaves out responseTimeMs, octaves, key and mode, which must come out as nulls in their
    // columns rather than shorten the row. It is posted first, so it must also be the first row.
    json older = {{"level", 2},       {"lesson", 3},      {"note", "HighDo"},
                  {"correct", false}, {"timedOut", true}, {"attempts", 0}};
    ASSERT_EQ(post_result(ann, older).status, 201);
    // The clock also gives exportedAt: 3 seconds after 15:07:09.042 is 15:07:12.042, the time of
    // both the second answer and the export.
    now += std::chrono::seconds(3);
    ASSERT_EQ(post_result(ann, answer()).status, 201);

    const ApiResponse response = exported(ann);
    ASSERT_TRUE(response.download);
    EXPECT_EQ(response.download->content_type, "application/json");
    EXPECT_EQ(response.download->filename, "pitchwell-results.json");
    const std::string text = text_of(response);
    // Comparing parsed documents ignores white space and the order of members. The search in the
    // raw text below is therefore needed to check the line breaks.
    EXPECT_EQ(json::parse(text), json::parse(R"({
        "format": "pitchwell-results", "version": 3,
        "exportedAt": "2026-03-05T15:07:12.042Z", "username": "ann",
        "settings": {"defaultLevel": 2, "iterationsPerLevel": 20, "responseTimeSeconds": 8,
                     "noteNomenclature": "anglo", "dailyGoal": 35},
        "columns": ["createdAt", "level", "lesson", "note", "correct", "timedOut", "attempts",
                    "responseTimeMs", "octaves", "key", "mode", "wrongAnswers"],
        "results": [
          ["2026-03-05T15:07:09.042Z", 2, 3, "HighDo", false, true, 0, null, null, null, null,
           null],
          ["2026-03-05T15:07:12.042Z", 1, 1, "Do", true, false, 1, 1200, "1", "C", "major",
           null]]})"));
    // One answer per line, so that a long file can be looked through.
    EXPECT_NE(text.find("\n[\"2026-03-05T15:07:12.042Z\",1,1,\"Do\",true,false,1,1200,\"1\","
                        "\"C\",\"major\",null]\n]}"),
              std::string::npos)
        << text;
}

TEST_F(TransferTest, ALongExportComesInPiecesThatMakeOneDocument) {
    // Enough answers for several pieces of the stream.
    const int count = 2000;
    json records = json::array();
    for (int i = 0; i < count; ++i) {
        // The times run from 2026-02-25T06:13:20Z, one second apart. They lie before the test
        // clock, so none is refused as being in the future, and they all differ, so none is merged
        // as a duplicate. Every third answer is wrong, from the first on, which gives the reports
        // both outcomes to compare.
        records.push_back(record(iso8601_utc(1772000000000 + i * 1000LL).c_str(), i % 3 != 0));
    }
    ASSERT_EQ(import(ann, document(records)).body["added"], count);
    const ApiResponse response = exported(ann);
    std::vector<std::size_t> sizes;
    std::string text;
    for (bool more = true; more;) {
        // next appends to what text already holds, so the size of a piece is the growth of the
        // text. The last call, which returns false, is counted as well, hence the demand for more
        // than two.
        const std::size_t before = text.size();
        more = response.download.value().content->next(text);
        sizes.push_back(text.size() - before);
    }
    EXPECT_GT(sizes.size(), 2u);
    EXPECT_FALSE(response.download->content->next(text));  // and nothing more after the end
    const json file = json::parse(text);
    ASSERT_EQ(file["results"].size(), static_cast<std::size_t>(count));
    // Rows come oldest first and createdAt is column 0, so the last row must carry the last time
    // generated. This would show pieces that were lost, repeated or out of order at the end.
    EXPECT_EQ(file["results"][count - 1][0], iso8601_utc(1772000000000 + (count - 1) * 1000LL));

    const std::string bob = register_user("bob");
    // The file goes back in as exported, in version 3 with its twelve columns, while ann's answers
    // came from a version 1 document. Both routes must lead to the same report.
    EXPECT_EQ(import(bob, file).body["added"], count);
    EXPECT_EQ(report_without_ids(bob), report_without_ids(ann));
}

TEST_F(TransferTest, TheCsvExportHasAHeaderRowAndCrlfLines) {
    json untimed = answer(false);
    // The two missing fields must leave their places empty: the row reads "1,,1,F#,," with
    // responseTimeMs empty after attempts, then mode and wrongAnswers empty at the end. F# needs
    // no quotes.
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
    EXPECT_EQ(text_of(response),
              "createdAt,level,lesson,note,correct,timedOut,attempts,responseTimeMs,octaves,key,"
              "mode,wrongAnswers\r\n"
              "2026-03-05T15:07:09.042Z,1,1,Do,false,false,1,,1,F#,,\r\n"
              "2026-03-05T15:07:09.047Z,1,1,Do,true,false,1,1200,1,C,major,\r\n");
}

// Not sent, none, and two: null, an empty list and the names in JSON; in CSV the names separated
// by spaces, an empty field for the first two.
TEST_F(TransferTest, BothFormatsGiveTheWrongAnswersOfEachAnswer) {
    for (const json& wrong : {json(), json::array(), json({"Re", "Mi"})}) {
        json result = answer(false);
        result["attempts"] = 2;
        // A null stands for a client that does not send the field at all, which the JSON export
        // must keep apart from an empty list.
        if (!wrong.is_null()) result["wrongAnswers"] = wrong;
        ASSERT_EQ(post_result(ann, result).status, 201);
        // Gives each answer its own time, .042, .043 and .044, which fixes the order of the rows
        // and tells apart the first two CSV lines, otherwise equal.
        now += std::chrono::milliseconds(1);
    }
    const json rows = exported_document(ann)["results"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].back(), json());
    EXPECT_EQ(rows[1].back(), json::array());
    EXPECT_EQ(rows[2].back(), json({"Re", "Mi"}));
    const std::string csv = text_of(exported(ann, "format=csv"));
    EXPECT_NE(csv.find("\r\n2026-03-05T15:07:09.042Z,1,1,Do,false,false,2,1200,1,C,major,\r\n"
                       "2026-03-05T15:07:09.043Z,1,1,Do,false,false,2,1200,1,C,major,\r\n"
                       "2026-03-05T15:07:09.044Z,1,1,Do,false,false,2,1200,1,C,major,Re Mi\r\n"),
              std::string::npos)
        << csv;
}

TEST(CsvField, IsQuotedOnlyWhenItMustBe) {
    // A comma, a quote or a line break calls for quotes around the field, and a quote inside is
    // doubled. Line breaks are kept as they are within the quotes.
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

// Stored text can hold anything (a restored database): a cell a spreadsheet would run as a formula
// is written as text, quoting alone does not stop it.
TEST(CsvField, ATextThatAFormulaCouldStartWithIsWrittenAsText) {
    // Only the first character decides: "C-" and "a=b" stay as they are, while "-1" gets an
    // apostrophe in front. The apostrophe comes before the quoting, so "\rx" ends up with both,
    // the apostrophe inside the quotes, and "\tx" with the apostrophe alone.
    const std::pair<const char*, const char*> cases[] = {
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=HYPERLINK(\"http://x\",\"a,b\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"a,b\"\")\""},
        {"a=b", "a=b"},
        {"C-", "C-"},
        {"'=1", "'=1"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

TEST_F(TransferTest, AnExportNeedsALoginAndAKnownFormat) {
    EXPECT_EQ(call("GET", "/api/results/export").status, 401);
    // An unknown name, an empty one, two known ones at once and a known one in capitals. Leaving
    // the parameter out is different: that gives the JSON export.
    for (const char* query : {"format=xml", "format=", "format=csv&format=json", "format=CSV"}) {
        const ApiResponse response = exported(ann, query);
        EXPECT_EQ(response.status, 400) << query;
        EXPECT_EQ(json(response.body), json({{"error", "format must be json or csv"}})) << query;
    }
}

TEST_F(TransferTest, ExportThenImportIntoANewAccountGivesTheSameFiguresAndAgainNothingMore) {
    // Two answers of the same outcome at the same millisecond would be one: a second apart.
    const auto post_spaced = [&](std::string_view outcomes, json result) {
        // 'c' is a right answer, 't' one that timed out, and any other letter, here 'x', a wrong
        // one. The result is taken by value, so the caller's json keeps its own outcome.
        for (const char outcome : outcomes) {
            result["correct"] = outcome == 'c';
            result["timedOut"] = outcome == 't';
            // Within a lambda a failed ASSERT leaves the lambda alone; the test itself goes on and
            // fails later on its counts.
            ASSERT_EQ(post_result(ann, result).status, 201);
            now += std::chrono::seconds(1);
        }
    };
    post_spaced("xxcccccccccc", answer());
    // Moves the remaining answers to the next calendar day, so that the daily figures compared
    // below cover two days.
    now += std::chrono::hours(26);
    json minor = answer(false);
    minor["level"] = 2;
    minor["mode"] = "minor";
    minor["note"] = "La";
    post_spaced("xtc", minor);
    // The createdAt it sends is no time, yet the post succeeds: a posted answer takes the server's
    // time, and only an import reads createdAt from the record.
    post_spaced("c", record("ignored"));  // a posted answer's unknown fields are ignored
    // From an older client: exported with nulls for what it left out.
    post_spaced(
        "x", {{"level", 3}, {"lesson", 2}, {"note", "Si"}, {"timedOut", false}, {"attempts", 2}});
    const json file = exported_document(ann);

    const std::string bob = register_user("bob");
    const auto first = import(bob, file);
    ASSERT_EQ(first.status, 200) << first.body.dump();
    // 12 + 3 + 1 + 1 answers were posted, which makes 17. The second import of the same file must
    // find each of them again and add none.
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
    // An import compares the time and the outcome with what is stored. The five posted answers
    // share one time and outcome and are nevertheless kept as five, since posting does not merge;
    // only the imported copy is counted as a duplicate.
    older.push_back(record("2026-03-05T15:07:09.042Z", false));  // the same as a stored one
    older.push_back(record("2026-03-05T15:07:09.042Z", true));   // another outcome: not the same
    const auto response = import(ann, document(older));
    EXPECT_EQ(response.body,
              json::parse(R"({"added": 11, "duplicates": 1, "refused": 0, "firstRefusal": null})"));

    // In time order the ten right answers come first and master the lesson by the lifetime rate,
    // which it then keeps showing: 11 of 16.
    const json entry = lesson_entry(ann, "major", 1);
    EXPECT_EQ(entry["mastered"], true);
    // Five posted and eleven imported make 16, of which 10 + 1 are right: 68.75 percent, shown as
    // 69.
    EXPECT_EQ(entry["exercises"], 16);
    EXPECT_EQ(entry["successPercentage"], 69);
    const json recent = report(ann)["recent"];
    ASSERT_EQ(recent.size(), 16u);
    // The report lists the newest first, so the oldest imported answer is at the end although it
    // was stored after ann's own.
    EXPECT_EQ(recent[15]["createdAt"], "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(recent[0]["createdAt"], "2026-03-05T15:07:09.042Z");

    const json days = call("GET", "/api/results/daily", nullptr, ann).body["days"];
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0]["date"], "2026-03-01");
    EXPECT_EQ(days[0]["exercises"], 10);
    // The five posted wrong answers and the one imported right one. The days between the two dates
    // have no answers and no entry, which is why there are two entries.
    EXPECT_EQ(days[1]["exercises"], 6);
    EXPECT_EQ(days[1]["correct"], 1);
}

// One case of the table below. The name becomes part of a test name, so it must be unique in the
// table and made of letters and digits. PrintTo makes a failure show the record as JSON instead of
// the bytes of the struct.
struct BadRecord {
    const char* name;
    json record;
    const char* reason;
    // Of the record as a row, when it differs (a row that is not one).
    const char* row_reason = nullptr;
    friend void PrintTo(const BadRecord& c, std::ostream* out) { *out << c.record.dump(); }
};

// Each record both as an object of version 1 and as a row of version 2.
class BadRecordTest : public TransferTest,
                      public ::testing::WithParamInterface<std::tuple<int, BadRecord>> {};

// The second of three records is bad: it is counted and named, the others are added.
TEST_P(BadRecordTest, IsRefusedAndTheOthersAdded) {
    const auto& [version, bad] = GetParam();
    const json records = {record("2026-03-01T10:00:00Z"), bad.record,
                          record("2026-03-01T10:00:02Z")};
    // The same three records are sent in either shape, so the rules for the fields are checked to
    // be the same for both.
    const auto response = import(ann, version == 1 ? document(records) : rows_document(records));
    ASSERT_EQ(response.status, 200) << response.body.dump();
    EXPECT_EQ(response.body["added"], 2);
    EXPECT_EQ(response.body["refused"], 1);
    const char* reason = version == 2 && bad.row_reason != nullptr ? bad.row_reason : bad.reason;
    // Records are numbered from 1 in their order in the file, so the bad one in the middle is
    // "record 2" in both versions.
    EXPECT_EQ(response.body["firstRefusal"], std::string("record 2: ") + reason);
    EXPECT_EQ(report(ann)["summary"][0]["exercises"], 2);
}

// A valid record with one field changed, or removed when the value is nullopt, so that a refusal
// can only come from that field. Its time lies between those of the two good records in
// BadRecordTest and clashes with neither.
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
constexpr const char* kRow =
    "Invalid result: a row must be a list of 11 values in the order of columns";

// Several cases sit right at a limit: level 6 is one too many, 2026 has no 29 February, before1970
// is one millisecond before the epoch, and future is one millisecond more than a day ahead of the
// clock. Where a record is not an object, a second reason is given for the row.
const BadRecord kBadRecords[] = {
    {"notAnObject", 7, "Invalid result: expected a JSON object", kRow},
    {"level", record_with("level", 6), "Invalid result: level must be an integer from 1 to 5"},
    {"levelMissing", record_with("level", std::nullopt),
     "Invalid result: level must be an integer from 1 to 5"},
    {"timedOutAndCorrect", record_with("timedOut", true),
     "Invalid result: correct and timedOut cannot both be true"},
    {"keyUnknown", record_with("key", "H"),
     "Invalid result: key must be one of C, Db, D, Eb, E, F, F#, G, Ab, A, Bb, B"},
    {"modeOfAnotherLevel", record_with("mode", "minor"),
     "Invalid result: mode must be major for level 1"},
    {"timeMissing", record_with("createdAt", std::nullopt), kTime},
    {"timeNumber", record_with("createdAt", 1772723229042), kTime},
    {"timeWithoutZone", record_with("createdAt", "2026-03-01T10:00:01"), kTime},
    {"impossibleDate", record_with("createdAt", "2026-02-29T10:00:01Z"), kTime},
    {"before1970", record_with("createdAt", "1969-12-31T23:59:59.999Z"),
     "Invalid result: createdAt must not be before 1970"},
    // A value that is a list or an object, however large, is refused as a wrong value is.
    {"noteNested", record_with("note", json::parse("[[[[[[[[\"Do\"]]]]]]]]")),
     "Invalid result: note must be one of Do, Re, Mi, Fa, Sol, La, Si, HighDo"},
    {"levelAnObject", record_with("level", {{"level", 1}}),
     "Invalid result: level must be an integer from 1 to 5"},
    {"keyVeryLong", record_with("key", std::string(100000, 'C')),
     "Invalid result: key must be one of C, Db, D, Eb, E, F, F#, G, Ab, A, Bb, B"},
    {"timeNested", record_with("createdAt", json::array({"2026-03-01T10:00:01Z"})), kTime},
    {"recordNested", json::parse("[[[[[[[[[[1]]]]]]]]]]"), "Invalid result: expected a JSON object",
     kRow},
    // Today is 2026-03-05T15:07:09.042Z; another machine's clock may be a day ahead.
    {"future", record_with("createdAt", "2026-03-06T15:07:09.043Z"),
     "Invalid result: createdAt must not be in the future"},
};

// Runs each record with version 1 and with version 2 and names the tests after both, for example
// "level_version2". Without the version in the name the two runs of a record would have the same
// name, which GoogleTest does not accept.
INSTANTIATE_TEST_SUITE_P(Fields, BadRecordTest,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::ValuesIn(kBadRecords)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_version" +
                                    std::to_string(std::get<0>(info.param));
                         });

TEST_F(TransferTest, ARowThatIsNotOneOfTheColumnsIsRefused) {
    const json good = as_row(record("2026-03-01T10:00:00Z"));
    json short_row = good;
    short_row.erase(short_row.size() - 1);
    json long_row = good;
    long_row.push_back(nullptr);
    // Ten values, twelve, an object as version 1 would have it, no values, and a text. Twelve is
    // refused here even though version 3 has twelve columns: the length must fit the version of
    // the file.
    const json cases[] = {short_row, long_row, record("2026-03-01T10:00:01Z"), json::array(),
                          "row"};
    for (const json& row : cases) {
        json file = rows_document({});
        // The good row is added from the first file and is a duplicate in the four after it, so
        // one exercise in the report at the end shows that no bad row was stored.
        file["results"] = {good, row};
        const auto response = import(ann, file);
        EXPECT_EQ(response.body["refused"], 1) << row.dump();
        EXPECT_EQ(response.body["firstRefusal"], std::string("record 2: ") + kRow) << row.dump();
    }
    EXPECT_EQ(report(ann)["summary"][0]["exercises"], 1);
}

TEST_F(TransferTest, AFileOfVersionOneIsStillRead) {
    // As the export of version 1 wrote an answer posted without its optional fields.
    const json old = {{"createdAt", "2026-03-01T10:00:00.000Z"},
                      {"level", 2},
                      {"lesson", 4},
                      {"note", "Sol"},
                      {"correct", false},
                      {"timedOut", true},
                      {"attempts", 0},
                      {"responseTimeMs", nullptr},
                      {"octaves", nullptr},
                      {"key", nullptr},
                      {"mode", nullptr}};
    const auto response = import(ann, document({old, record("2026-03-01T10:00:01Z")}));
    EXPECT_EQ(response.body,
              json::parse(R"({"added": 2, "duplicates": 0, "refused": 0, "firstRefusal": null})"));
    const json recent = report(ann)["recent"];
    ASSERT_EQ(recent.size(), 2u);
    // Newest first, so the older of the two answers is at index 1. Without its id it must equal
    // the record as written, nulls included.
    json stored = recent[1];
    stored.erase("id");
    EXPECT_EQ(stored, old);
    // The same answers as rows are the same answers.
    EXPECT_EQ(import(ann, rows_document({old, record("2026-03-01T10:00:01Z")})).body["duplicates"],
              2);
}

// `count` lists, one inside the other, around `inner`.
std::string nested_lists(std::size_t count, const std::string& inner) {
    // The text is built directly, because the depth is far beyond what a test should build and
    // dump as a json value.
    return std::string(count, '[') + inner + std::string(count, ']');
}

// The shapes that once overflowed the stack (a row's value 131 812 lists deep, 58 230 objects
// deep), and the least nesting past the limit: not JSON the server reads, and nothing is stored.
TEST_F(TransferTest, ADocumentNestedPastTheLimitIsInvalidJsonAndNothingIsStored) {
    // Ends in a comma after one good row, so each case puts its nested value behind an answer that
    // could have been stored. The empty summary then shows that the good row was not kept either.
    const std::string head =
        R"({"format":"pitchwell-results","version":2,"columns":)" + kColumns.dump() +
        R"(,"results":[["2026-03-01T10:00:00Z",1,1,"Do",true,false,1,900,"1","C","major"],)";
    std::string objects;
    for (int i = 0; i < 58230; ++i) objects += R"({"a":)";
    objects += '1';
    objects.append(58230, '}');
    // Puts the value in the place of the note, in a row that is otherwise right, so the nesting is
    // all that is wrong with it.
    const auto with_note = [&](const std::string& note) {
        return head + R"(["2026-03-01T10:00:01Z",1,1,)" + note +
               R"(,true,false,1,900,"1","C","major"]]})";
    };
    const std::string cases[] = {
        with_note(nested_lists(131812, "\"Do\"")),
        with_note(objects),
        // The document and its list take two levels: a record 63 lists deep is one too many.
        head + nested_lists(63, "1") + "]}",
    };
    for (const std::string& text : cases) {
        const auto response = import_text(ann, text);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, json({{"error", "Invalid JSON"}}));
    }
    EXPECT_TRUE(report(ann)["summary"].empty());
    // One level less is read, and its row refused as a row.
    const auto response = import_text(ann, head + nested_lists(62, "1") + "]}");
    EXPECT_EQ(response.body["added"], 1) << response.body.dump();
    EXPECT_EQ(response.body["firstRefusal"], std::string("record 2: ") + kRow);
}

// The import's largest body as version 1 with three and a half million empty objects for
// records: every one read and refused; a name given twice in the last one still makes the file
// invalid.
TEST_F(TransferTest, ATenMebibyteListOfObjectsIsReadWhole) {
    // Each further record is the three bytes ",{}". Taking 40 fewer than would fit leaves 120
    // bytes for the opening and the end: the first text is 10 485 693 bytes long and the second 10
    // 485 715, both below the limit of 10 485 760.
    constexpr std::size_t kRecords = 10 * 1024 * 1024 / 3 - 40;
    std::string text = R"({"format":"pitchwell-results","version":1,"results":[{})";
    for (std::size_t i = 1; i < kRecords; ++i) text += ",{}";
    const auto response = import_text(ann, text + "]}");
    ASSERT_EQ(response.status, 200) << response.body.dump();
    EXPECT_EQ(response.body["refused"], kRecords);
    EXPECT_EQ(response.body["firstRefusal"],
              "record 1: Invalid result: level must be an integer from 1 to 5");
    // The repeated name comes after more than three million records that were merely refused. It
    // is a fault of the file and not of a record, so the answer is 400 without counts.
    const auto twice = import_text(ann, text + R"(,{"level":1,"level":1}]})");
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(twice.body, json({{"error", "Invalid JSON"}}));
}

TEST_F(TransferTest, TheMembersOfAFileMayComeInAnyOrder) {
    const json file = rows_document(json::array({record("2026-03-01T10:00:00Z")}));
    // Joined by hand because dump() would choose the order of the members itself. The rows come
    // before the columns and the version that say how to read them, and must still be added.
    const std::string text = R"({"results":)" + file["results"].dump() + R"(,"columns":)" +
                             file["columns"].dump() +
                             R"(,"version":2,"format":"pitchwell-results"})";
    EXPECT_EQ(import_text(ann, text).body["added"], 1);
}

TEST_F(TransferTest, OnlyTheFirstRefusalIsNamed) {
    // Three different faults: a level just below the range, a time that is none, and a number in
    // place of a record. All three are counted, but the reason belongs to the first in the file.
    const auto response = import(ann, document({record_with("level", 0), record("x"), 3}));
    EXPECT_EQ(response.body, json::parse(R"({"added": 0, "duplicates": 0, "refused": 3,
                  "firstRefusal": "record 1: Invalid result: level must be an integer from 1 to 5"})"));
}

TEST_F(TransferTest, ARecordADayAheadIsAccepted) {
    // Exactly one day ahead of the clock, so the limit itself is allowed; the case "future" in
    // kBadRecords, one millisecond later, is refused. The list is spelled json::array because
    // braces around a single json value can be taken as a copy of that value, depending on the
    // compiler.
    const auto response = import(ann, document(json::array({record("2026-03-06T15:07:09.042Z")})));
    EXPECT_EQ(response.body["added"], 1);
}

struct BadDocument {
    const char* name;
    json body;
    const char* error;
    friend void PrintTo(const BadDocument& c, std::ostream* out) { *out << c.body.dump(); }
};

class BadDocumentTest : public TransferTest, public ::testing::WithParamInterface<BadDocument> {};

// Unlike a bad record, a fault in the document itself refuses the whole file. Most cases carry a
// record that is valid by itself, so the empty report and daily figures show that it was not
// stored.
TEST_P(BadDocumentTest, IsRefusedAndNothingIsStored) {
    // The null body of the case noBody is sent as the text "null". That is valid JSON, so the
    // error is about the format and not about invalid JSON.
    const auto response = import(ann, GetParam().body);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, json({{"error", GetParam().error}}));
    EXPECT_EQ(report(ann)["recent"].size(), 0u);
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, ann).body["days"].size(), 0u);
}

// A valid version 1 file with one member replaced, or removed when the value is nullopt.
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
constexpr const char* kVersion = "Unsupported results file version (version must be 1, 2 or 3)";
constexpr const char* kColumnsRule =
    "columns must be createdAt, level, lesson, note, correct, timedOut, attempts, "
    "responseTimeMs, octaves, key, mode";

// The version 2 counterpart of document_with, for faults in the columns: the row stays right while
// the list that describes it is replaced or removed.
json rows_with_columns(std::optional<json> columns) {
    json file = rows_document(json::array({record("2026-03-01T10:00:00Z")}));
    if (columns) {
        file["columns"] = *columns;
    } else {
        file.erase("columns");
    }
    return file;
}

json columns_without(std::size_t index) {
    json columns = kColumns;
    columns.erase(index);
    return columns;
}

// Used on 4 and 5, correct and timedOut. Both hold true or false, so rows read in the wrong order
// could look valid; this is why the names must match in their order too.
json columns_swapped(std::size_t a, std::size_t b) {
    json columns = kColumns;
    std::swap(columns[a], columns[b]);
    return columns;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, BadDocumentTest,
    ::testing::Values(
        BadDocument{"noBody", nullptr, kFormat},
        BadDocument{"list", json::array({record("2026-03-01T10:00:00Z")}), kFormat},
        BadDocument{"formatMissing", document_with("format", std::nullopt), kFormat},
        BadDocument{"otherFormat", document_with("format", "results"), kFormat},
        BadDocument{"versionMissing", document_with("version", std::nullopt), kVersion},
        BadDocument{"version4", document_with("version", 4), kVersion},
        BadDocument{"version0", document_with("version", 0), kVersion},
        BadDocument{"versionText", document_with("version", "1"), kVersion},
        BadDocument{"versionFraction", document_with("version", 1.0), kVersion},
        BadDocument{"resultsMissing", document_with("results", std::nullopt),
                    "results must be a list"},
        BadDocument{"resultsObject", document_with("results", json::object()),
                    "results must be a list"},
        BadDocument{"rowsWithoutColumns", rows_with_columns(std::nullopt), kColumnsRule},
        BadDocument{"columnsMissingOne", rows_with_columns(columns_without(7)), kColumnsRule},
        BadDocument{"columnsInAnotherOrder", rows_with_columns(columns_swapped(4, 5)),
                    kColumnsRule},
        BadDocument{"columnsNotNames", rows_with_columns(json::array({1, 2})), kColumnsRule},
        BadDocument{"rowsNotAList",
                    [] {
                        // The columns are right here, so the check reaches the results, which are
                        // a text instead of a list.
                        json file = rows_with_columns(kColumns);
                        file["results"] = "rows";
                        return file;
                    }(),
                    "results must be a list"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, AnImportNeedsALogin) {
    EXPECT_EQ(
        call("POST", "/api/results/import", document(json::array({record("2026-03-01T10:00:00Z")})))
            .status,
        401);
}

TEST(Iso8601, TimesWithTheirZoneAreRead) {
    // The first seven entries with a zone name moments within the same second: 20:37:09 at +05:30
    // and 10:07:09 at -05:00 are both 15:07:09 UTC. A fraction may be short (.4 is 400 ms) or run
    // to seven digits, but not be empty or have ten. Hour 24, second 60, a zone without its colon
    // and a trailing space are refused.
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
    // The epoch, the usual test time, and the last millisecond of the year 9999, beyond which a
    // year no longer fits in four digits.
    for (const std::int64_t ms :
         {std::int64_t{0}, std::int64_t{1772723229042}, std::int64_t{253402300799999}}) {
        EXPECT_EQ(parse_iso8601(iso8601_utc(ms)), ms) << ms;
    }
}

}  // namespace
}  // namespace pitchwell::test
