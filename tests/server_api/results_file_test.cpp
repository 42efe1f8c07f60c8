// Reading an exported file record by record: each record comes in turn, in the file's order, as
// the posted body it stands for, with its plain values only; whatever else a record holds, however
// large, is never copied.

#include "api/results_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pitchwell {
namespace {

using nlohmann::json;

// The tests build a whole export as text, read its head first and then its records, and compare
// what the reader hands over. This is the start of a version 2 file, up to the opened list of
// results; a test appends its rows, each with 11 values in the order of these columns, and closes
// the text with "]}".
const std::string kHead =
    R"({"format":"pitchwell-results","version":2,"columns":["createdAt","level","lesson","note",)"
    R"("correct","timedOut","attempts","responseTimeMs","octaves","key","mode"],"results":[)";

// Reads the head and then collects the records. Each one is either the JSON body or the text of a
// refusal. A refused head fails the expectation with its reason, and the std::get after it then
// throws, so no test goes on without a head.
std::vector<Checked<json>> records_of(const std::string& text) {
    const auto head = read_results_head(text);
    EXPECT_TRUE(std::holds_alternative<ResultsFileHead>(head)) << std::get<std::string>(head);
    std::vector<Checked<json>> records;
    // The callback is given each record by reference, so it is copied into the vector to outlast
    // the call.
    read_results(text, std::get<ResultsFileHead>(head),
                 [&](const Checked<json>& record) { records.push_back(record); });
    return records;
}

TEST(ResultsFile, GivesEachRecordInTurnOfItsPlainValuesOnly) {
    // A list and a text of a mebibyte each.
    std::string wide_list = "[1";
    // Each round adds two bytes, so 2^19 rounds make a list of about 2^20 bytes.
    for (int i = 0; i < (1 << 19); ++i) wide_list += ",1";
    wide_list += ']';
    std::string long_text(1 << 20, 'D');
    long_text.insert(long_text.begin(), '"');
    long_text += '"';
    // The seven values after the note: correct, timedOut, attempts, responseTimeMs, octaves, key
    // and mode. Octaves and mode are null here.
    const std::string rest = R"(,true,false,1,900,null,"C",null])";
    // Five records: an ordinary row, one with the list as its note, one with the long text as its
    // note, a row of only 4 values, and a bare number.
    const std::string text = kHead + R"(["2026-03-01T10:00:00Z",1,1,"Do")" + rest +
                             R"(,["2026-03-01T10:00:01Z",1,1,)" + wide_list + rest +
                             R"(,["2026-03-01T10:00:02Z",1,1,)" + long_text + rest +
                             R"(,["2026-03-01T10:00:03Z",1,1,"Do"],7]})";
    const auto records = records_of(text);
    ASSERT_EQ(records.size(), 5u);
    // The null octaves and mode are absent instead of null, like members a posted answer leaves
    // out.
    const json first = {{"createdAt", "2026-03-01T10:00:00Z"},
                        {"level", 1},
                        {"lesson", 1},
                        {"note", "Do"},
                        {"correct", true},
                        {"timedOut", false},
                        {"attempts", 1},
                        {"responseTimeMs", 900},
                        {"key", "C"}};
    EXPECT_EQ(std::get<json>(records[0]), first);
    for (const std::size_t i : {1u, 2u}) {
        json expected = first;
        expected["createdAt"] = "2026-03-01T10:00:0" + std::to_string(i) + "Z";
        // Both the big list and the big text become an empty list, so the note is present but is
        // no text, and the rest of the row is kept.
        expected["note"] = json::array();  // in place of what is not kept
        EXPECT_EQ(std::get<json>(records[i]), expected) << i;
    }
    const std::string row =
        "Invalid result: a row must be a list of 11 values in the order of columns";
    EXPECT_EQ(std::get<std::string>(records[3]), row);
    // The bare 7 gets the same refusal as the short row before it. It is read at all because a
    // refused record does not stop the reading.
    EXPECT_EQ(std::get<std::string>(records[4]), row);
}

TEST(ResultsFile, ARecordOfVersionOneKeepsOnlyTheFieldsOfAnAnswer) {
    std::string comment = R"({"a":[1)";
    for (int i = 0; i < (1 << 19); ++i) comment += ",1";
    comment += "]}";
    // In version 1 each record is an object with named members. The big comment is not a field of
    // an answer and vanishes, the null key is left out, and the nested note becomes an empty list.
    const std::string text =
        R"({"format":"pitchwell-results","version":1,"results":[{"level":2,"comment":)" + comment +
        R"(,"key":null,"mode":"minor","note":[["Re"]]},"Do"]})";
    const auto records = records_of(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::get<json>(records[0]),
              json({{"level", 2}, {"mode", "minor"}, {"note", json::array()}}));
    // A record that is no object is still handed over as JSON here, not as a refusal text like a
    // malformed row.
    EXPECT_FALSE(std::get<json>(records[1]).is_object());
}

TEST(ResultsFile, WrongAnswersAreTheOneListKeptAndOnlyOfPlainValues) {
    const std::string head =
        R"({"format":"pitchwell-results","version":3,"columns":["createdAt","level","lesson",)"
        R"("note","correct","timedOut","attempts","responseTimeMs","octaves","key","mode",)"
        R"("wrongAnswers"],"results":[)";
    // Eleven values and a trailing comma, so each row below needs only its twelfth value and a
    // closing bracket.
    const std::string start =
        R"(["2026-03-01T10:00:00Z",1,1,"Do",true,false,3,900,"1","C","major",)";
    std::string many = R"(["Re")";
    // 41 entries in all, which must be more than kMaxWrongAnswers for the cut below to show.
    for (int i = 0; i < 40; ++i) many += R"(,"Re")";
    many += ']';
    // The seven twelfth values are a plain list, null, an object, a text of 100 letters, a list
    // with a list and an object inside, the long list, and none at all: the last row drops the
    // trailing comma and ends after 11 values.
    const std::string text = head + start + R"(["Mi","Sol"]])" + "," + start + "null]" + "," +
                             start + R"({"a":1}])" + "," + start + '"' + std::string(100, 'R') +
                             R"("])" + "," + start + R"(["Mi",["Sol"],{"b":2}]])" + "," + start +
                             many + "]," + start.substr(0, start.size() - 1) + "]]}";
    const auto records = records_of(text);
    ASSERT_EQ(records.size(), 7u);
    // The default "absent" tells a member that is missing from one that is there but empty.
    const auto wrong = [&](std::size_t i) {
        return std::get<json>(records[i]).value("wrongAnswers", json("absent"));
    };
    EXPECT_EQ(wrong(0), json::array({"Mi", "Sol"}));
    EXPECT_EQ(wrong(1), json("absent"));  // null: left out, as a posted answer leaves it
    // An object or a long text is not kept; what stands in for it is no list, so it is refused.
    EXPECT_EQ(wrong(2), json::object());
    EXPECT_EQ(wrong(3), json::object());
    // The list keeps its length: each entry that is not a plain value leaves an empty list in its
    // place, which check_result then refuses.
    EXPECT_EQ(wrong(4), json::array({"Mi", json::array(), json::array()}));
    EXPECT_EQ(wrong(5).size(), kMaxWrongAnswers + 1);  // enough to be refused as too many
    // The reader itself refuses none of these four; check_result does, with the same message as
    // for a posted answer.
    for (const std::size_t i : {2u, 3u, 4u, 5u}) {
        const auto checked = check_result(std::get<json>(records[i]));
        ASSERT_TRUE(std::holds_alternative<std::string>(checked)) << i;
        EXPECT_NE(std::get<std::string>(checked).find("wrongAnswers must be a list"),
                  std::string::npos)
            << std::get<std::string>(checked);
    }
    EXPECT_EQ(std::get<std::string>(records[6]),
              "Invalid result: a row must be a list of 12 values in the order of columns");

    // Version 1 names it as a member.
    const auto objects = records_of(
        R"({"format":"pitchwell-results","version":1,"results":[{"wrongAnswers":["La"]}]})");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(std::get<json>(objects[0]), json({{"wrongAnswers", json::array({"La"})}}));
}

TEST(ResultsFile, TheHeadIsReadWhereverItStandsAndTheTextChecked) {
    const std::string row = R"(["2026-03-01T10:00:00Z",1,1,"Do",true,false,1,900,"1","C","major"])";
    // The whole text is checked before a record is given out, so an 'x' after the end or a
    // repeated "version" is refused with the head. In the last case the version and format follow
    // the results, and the message names the 11 columns of version 2, so the version was found
    // there.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Not a Pitchwell results file (format must be pitchwell-results)"},
        {"[1]", "Not a Pitchwell results file (format must be pitchwell-results)"},
        {kHead + row + "]} x", "Invalid JSON"},
        {kHead + row + R"(],"version":2})", "Invalid JSON"},
        {kHead + std::string(63, '[') + std::string(63, ']') + "]}", "Invalid JSON"},
        {R"({"format":"pitchwell-results","version":4,"results":[]})",
         "Unsupported results file version (version must be 1, 2 or 3)"},
        {R"({"format":"pitchwell-results","version":3,"columns":["createdAt"],"results":[]})",
         "columns must be createdAt, level, lesson, note, correct, timedOut, attempts, "
         "responseTimeMs, octaves, key, mode, wrongAnswers"},
        {R"({"results":[)" + row + R"(],"version":2,"format":"pitchwell-results"})",
         "columns must be createdAt, level, lesson, note, correct, timedOut, attempts, "
         "responseTimeMs, octaves, key, mode"},
    };
    for (const auto& [text, refusal] : cases) {
        const auto head = read_results_head(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(head)) << text.substr(0, 80);
        // The messages quote only the first 80 characters of the text, enough to tell the cases
        // apart.
        EXPECT_EQ(std::get<std::string>(head), refusal) << text.substr(0, 80);
    }
    // The file's object and its results list are two levels already. With 62 lists more the depth
    // is 64 and the text is read; the 63 in the case above make 65 and are refused. Only the
    // number of records is checked here.
    EXPECT_EQ(records_of(kHead + std::string(62, '[') + std::string(62, ']') + "]}").size(), 1u);
}

}  // namespace
}  // namespace pitchwell
