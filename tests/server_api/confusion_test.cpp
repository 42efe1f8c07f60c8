// What each degree is heard as: the table from a fixture of answers, its window and selection,
// answers brought in by an import, and the query's rules.

#include "api/confusion.h"

#include "api/export.h"
#include "api/timestamp.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

// Checks how wrong answers become a table of what each degree was heard as. The first tests call
// tally_confusion and the text conversion directly; the later ones go through the API, posting or
// importing answers as a registered user and then reading /api/results/confusion. Rows are looked
// up by position in the mode's degrees, so row 3 is Fa in major but Sol in augmented. An answer
// with no record of its wrong notes is kept apart from one given right at once.
TEST(Confusion, CountsFirstAndEveryWrongAnswerOfTheModesDegrees) {
    using Wrong = std::optional<std::vector<std::string>>;
    const Wrong none = std::vector<std::string>{};  // answered right at once
    const std::vector<AskedNote> answers = {
        {"Fa", Wrong({"Mi"})},
        {"Fa", Wrong({"Mi", "Sol"})},
        {"Fa", none},
        {"Fa", Wrong({"Sol", "Mi"})},
        {"Fa", std::nullopt},  // an older client's: not counted
        {"HighDo", Wrong({"Si"})},
        {"Re", none},
    };
    const Confusion major = tally_confusion("major", answers);
    EXPECT_EQ(major.answers, 7);
    EXPECT_EQ(major.recorded, 6);
    ASSERT_EQ(major.degrees,
              (std::vector<std::string>{"Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"}));
    // Four of the five Fa answers are recorded. Their first wrong notes are Mi, Mi and Sol, hence
    // Mi 2 and Sol 1; counting every wrong note adds one Sol and one Mi, hence 3 and 2.
    const ConfusionRow& fa = major.rows[3];
    EXPECT_EQ(fa.asked, 4);
    EXPECT_EQ(fa.first_wrong, (std::map<std::string, std::int64_t>{{"Mi", 2}, {"Sol", 1}}));
    EXPECT_EQ(fa.all_wrong, (std::map<std::string, std::int64_t>{{"Mi", 3}, {"Sol", 2}}));
    EXPECT_EQ(major.rows[7].asked, 1);
    EXPECT_EQ(major.rows[7].first_wrong.at("Si"), 1);
    EXPECT_EQ(major.rows[1].asked, 1);
    EXPECT_TRUE(major.rows[1].all_wrong.empty());

    // Augmented has no Fa: neither its row nor a wrong answer naming it is kept.
    const Confusion augmented = tally_confusion(
        "augmented", {{"Fa", Wrong({"Mi"})}, {"Sol", Wrong({"Fa", "La"})}, {"Sol", Wrong({"La"})}});
    EXPECT_EQ(augmented.degrees.size(), 7u);
    EXPECT_EQ(augmented.rows[3].note, "Sol");
    EXPECT_EQ(augmented.rows[3].asked, 2);
    // In the answer with Fa and then La, the dropped Fa does not use up the first place: La counts
    // as the first wrong note, and with the third answer makes 2.
    EXPECT_EQ(augmented.rows[3].first_wrong, (std::map<std::string, std::int64_t>{{"La", 2}}));
    EXPECT_EQ(augmented.rows[3].all_wrong, (std::map<std::string, std::int64_t>{{"La", 2}}));
}

// Null and the empty text must stay distinct: null means the wrong notes were not recorded, empty
// text means there were none. Names are joined by single spaces, so a name may not contain one.
TEST(Confusion, WrongAnswersAreStoredAsTextAndReadBack) {
    EXPECT_EQ(wrong_answers_text(std::nullopt), std::nullopt);
    EXPECT_EQ(wrong_answers_text(std::vector<std::string>{}), std::string());
    EXPECT_EQ(wrong_answers_text(std::vector<std::string>{"Mi", "Sol"}), std::string("Mi Sol"));
    EXPECT_EQ(wrong_answers_of(""), std::vector<std::string>{});
    EXPECT_EQ(wrong_answers_of("Mi Sol HighDo"), (std::vector<std::string>{"Mi", "Sol", "HighDo"}));
}

class ConfusionTest : public ApiTest {
  protected:
    std::string ann = register_user("ann");

    Answer confusion(const std::string& query, const std::string& token) {
        return call("GET", "/api/results/confusion", nullptr, token, query);
    }

    // An import reads its body as the text sent, record by record.
    Answer import(const json& document, const std::string& token) {
        ApiRequest request{"POST", "/api/results/import", nullptr, token};
        const std::string text = document.dump();
        request.body_text = text;
        ApiResponse response = api->handle(request);
        return {response.status, json(response.body), response.cookie, response.session_token};
    }

    // An answer of a major lesson asking `note`, answered wrongly as `wrong` first.
    static json asked(const char* note, json wrong, int lesson = 1) {
        json result = answer(true);
        result["note"] = note;
        result["lesson"] = lesson;
        // The wrong notes and then the right one: Mi and Sol make 3 attempts. The size is read
        // before the next line moves wrong away.
        result["attempts"] = wrong.size() + 1;
        result["wrongAnswers"] = std::move(wrong);
        return result;
    }
};

TEST_F(ConfusionTest, ASelectionOfModeOrLessonGivesItsOwnAnswersOnly) {
    ASSERT_EQ(post_result(ann, asked("Fa", {"Mi"})).status, 201);
    ASSERT_EQ(post_result(ann, asked("Fa", {"Mi", "Sol"}, 2)).status, 201);
    // Minor goes with level 2, so both fields change. This answer and bob's below must stay out of
    // ann's major table.
    json minor = asked("Fa", {"Re"});
    minor["level"] = 2;
    minor["mode"] = "minor";
    ASSERT_EQ(post_result(ann, minor).status, 201);
    const std::string bob = register_user("bob");
    ASSERT_EQ(post_result(bob, asked("Fa", {"La"})).status, 201);

    const auto all = confusion("mode=major", ann);
    ASSERT_EQ(all.status, 200) << all.body.dump();
    EXPECT_EQ(all.body["lesson"], nullptr);
    EXPECT_EQ(all.body["answers"], 2);
    EXPECT_EQ(all.body["rows"][3], json::parse(R"({"note": "Fa", "asked": 2,
        "firstWrong": {"Mi": 2}, "allWrong": {"Mi": 2, "Sol": 1}})"));
    // A degree that was not asked still has its row, with zero and empty objects, so positions in
    // rows stay fixed.
    EXPECT_EQ(all.body["rows"][0], json::parse(R"({"note": "Do", "asked": 0,
        "firstWrong": {}, "allWrong": {}})"));

    const auto second = confusion("mode=major&lesson=2", ann);
    EXPECT_EQ(second.body["lesson"], 2);
    EXPECT_EQ(second.body["answers"], 1);
    EXPECT_EQ(second.body["rows"][3]["allWrong"], json::parse(R"({"Mi": 1, "Sol": 1})"));
    EXPECT_EQ(confusion("mode=minor", ann).body["rows"][3]["firstWrong"], json({{"Re", 1}}));
    EXPECT_EQ(confusion("mode=major", bob).body["rows"][3]["firstWrong"], json({{"La", 1}}));
}

// Adds 501 answers by import and one by post, all of lesson 1 in major. The newest 500 are La and
// 499 of the Mi; the Sol and the earliest Mi, at 09:00:00, fall outside.
TEST_F(ConfusionTest, ImportedAnswersCountAndOnlyTheLatest500AreRead) {
    // 500 answers heard as Mi, then one older heard as Sol and one newer heard as La.
    json columns = json::array();
    // The header comes from the export's own column list, and the values in row below must follow
    // that order, with the wrong notes last.
    for (const auto column : kExportColumns) columns.push_back(column);
    json rows = json::array();
    const auto row = [](const std::string& when, const char* wrong) {
        return json::array(
            {when, 1, 1, "Fa", false, false, 1, 1500, "1", "C", "major", json::array({wrong})});
    };
    rows.push_back(row("2026-03-01T08:00:00.000Z", "Sol"));
    for (int i = 0; i < 500; ++i) {
        rows.push_back(row(iso8601_utc(1772355600000 + i * 1000), "Mi"));  // from 2026-03-01T09:00
    }
    const json document = {
        {"format", "pitchwell-results"}, {"version", 3}, {"columns", columns}, {"results", rows}};
    const auto imported = import(document, ann);
    ASSERT_EQ(imported.body["added"], 501) << imported.body.dump();
    ASSERT_EQ(post_result(ann, asked("Fa", {"La"})).status, 201);

    const json table = confusion("mode=major&lesson=1", ann).body;
    EXPECT_EQ(table["answers"], 500);
    EXPECT_EQ(table["rows"][3]["asked"], 500);
    EXPECT_EQ(table["rows"][3]["firstWrong"], json::parse(R"({"Mi": 499, "La": 1})"));
    // The limit holds without a lesson as well; as the answers are all of lesson 1, both
    // selections give the same counts.
    EXPECT_EQ(confusion("mode=major", ann).body["rows"][3]["firstWrong"],
              table["rows"][3]["firstWrong"]);
}

TEST_F(ConfusionTest, WrongAnswersGoThroughTheExportAndBack) {
    ASSERT_EQ(post_result(ann, asked("Fa", {"Mi", "Sol"})).status, 201);
    // Each post gets its own second, which fixes the order of the exported rows checked below by
    // index.
    now += std::chrono::seconds(1);
    // An explicit array is needed: bare braces would make a JSON null, not an empty list.
    ASSERT_EQ(post_result(ann, asked("Sol", json::array())).status, 201);
    now += std::chrono::seconds(1);
    ASSERT_EQ(post_result(ann, answer()).status, 201);  // an older client's: none said
    const ApiResponse response =
        api->handle(ApiRequest{"GET", "/api/results/export", nullptr, ann, ""});
    std::string text;
    while (response.download.value().content->next(text)) {
    }
    const json file = json::parse(text);
    EXPECT_EQ(file["version"], 3);
    EXPECT_EQ(file["results"][0][11], json::array({"Mi", "Sol"}));
    EXPECT_EQ(file["results"][1][11], json::array());
    EXPECT_EQ(file["results"][2][11], nullptr);

    const std::string bob = register_user("bob");
    EXPECT_EQ(import(file, bob).body["added"], 3);
    EXPECT_EQ(confusion("mode=major", bob).body, confusion("mode=major", ann).body);
    // The import must keep null and the empty list apart: all three answers are added, yet
    // recorded is 2, for the two that state their wrong notes.
    EXPECT_EQ(confusion("mode=major", bob).body["recorded"], 2);
}

TEST_F(ConfusionTest, TheQueryNamesAModeAndMaybeALesson) {
    EXPECT_EQ(call("GET", "/api/results/confusion", nullptr, std::nullopt, "mode=major").status,
              401);
    const std::string kMode = "mode must be one of major, minor, dominant7, diminished, augmented";
    const std::string kLesson = "lesson must be an integer from 1 to 6";
    // A parameter given twice is refused rather than one value being chosen, modes are
    // case-sensitive, and an empty lesson is an error, not the same as leaving it out.
    const std::pair<const char*, std::string> cases[] = {
        {"", kMode},
        {"mode=unspecified", kMode},
        {"mode=Major", kMode},
        {"mode=major&mode=minor", kMode},
        {"mode=major&lesson=0", kLesson},
        {"mode=major&lesson=7", kLesson},
        {"mode=major&lesson=", kLesson},
        {"mode=major&lesson=1&lesson=2", kLesson},
        {"mode=major&lesson=1.5", kLesson},
    };
    for (const auto& [query, reason] : cases) {
        const auto response = confusion(query, ann);
        EXPECT_EQ(response.status, 400) << query;
        EXPECT_EQ(response.body, json({{"error", reason}})) << query;
    }
    // The highest lesson is accepted, and the degrees are listed though ann has no answers at all.
    EXPECT_EQ(confusion("mode=augmented&lesson=6", ann).body["degrees"].size(), 7u);
}

}  // namespace
}  // namespace pitchwell::test
