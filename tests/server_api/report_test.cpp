// The progress report and the lesson mastery rule, on crafted answer sequences.

#include "api/mastery.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

// Each test gets its own account and writes answers as posts through the API, then checks what the
// report says about them. The answers are stamped from the fixture's clock `now`, so a test that
// depends on the order of its answers moves that clock between posts.
class ReportTest : public ApiTest {
  protected:
    // The initialiser runs after the ApiTest base has been built, and googletest makes a new
    // fixture for each test, so no answers carry over from one test to the next.
    std::string token = register_user("ann");

    // Answers asking `note`, one per outcome ('c', 'x' or 't'), one millisecond apart.
    void post_notes(std::string_view note, std::string_view outcomes, json base = answer()) {
        // `base` is taken by value, so the caller's answer keeps its own note and can be used
        // again for the next call.
        base["note"] = note;
        for (const char outcome : outcomes) {
            // An 'x' leaves both flags false: answered, but wrongly. A 't' is neither correct nor
            // answered in time. Any other letter would count as an 'x'.
            base["correct"] = outcome == 'c';
            base["timedOut"] = outcome == 't';
            // A failed ASSERT leaves only this helper, not the test that called it; the test goes
            // on with fewer answers stored.
            ASSERT_EQ(post_result(token, base).status, 201);
            now += std::chrono::milliseconds(1);
        }
    }
};

struct MasteryCase {
    const char* name;
    std::string outcomes;             // oldest first
    std::int64_t success_percentage;  // once mastered by the last answer
    // googletest finds this by argument lookup and prints the sequence in a failure message
    // instead of the raw bytes of the struct.
    friend void PrintTo(const MasteryCase& c, std::ostream* out) { *out << c.outcomes; }
};

// The parameter comes in through WithParamInterface because ReportTest already brings in the
// googletest Test base; TestWithParam would add a second one.
class MasteryTest : public ReportTest, public ::testing::WithParamInterface<MasteryCase> {};

// Each sequence is mastered by its last answer and by no earlier one.
TEST_P(MasteryTest, MasteredByTheLastAnswerAndNotBefore) {
    const MasteryCase& c = GetParam();
    // All but the last answer. A case needs at least one outcome: with an empty string the size
    // minus one wraps round, and the second substr below throws out_of_range.
    post_answers(token, c.outcomes.substr(0, c.outcomes.size() - 1));
    EXPECT_EQ(lesson_entry(token, "major", 1)["mastered"], false);

    post_answers(token, c.outcomes.substr(c.outcomes.size() - 1));
    const json entry = lesson_entry(token, "major", 1);
    EXPECT_EQ(entry["mastered"], true);
    // The count covers the whole history, not the window that earned the mastery: "last15" has 2 +
    // 9 + 1 + 5 = 17 answers, though its rate comes from 15.
    EXPECT_EQ(entry["exercises"], c.outcomes.size());
    EXPECT_EQ(entry["successPercentage"], c.success_percentage);
}

// The generator at the end turns each case's name into the test's suffix, so names must be unique
// and hold only letters, digits and underscores. Worked for "last15": one answer earlier the last
// 15 still include an 'x' from the front, which makes 13 of 15; the final 'c' pushes it out and
// leaves 14 of 15, 93 %.
INSTANTIATE_TEST_SUITE_P(
    Rules, MasteryTest,
    ::testing::Values(
        // Lifetime 100 % needs ten answers; the rate shown is the lifetime one.
        MasteryCase{"lifetime", std::string(10, 'c'), 100},
        // 10 in a row after 5 errors: lifetime 67 %, shown as the run's 100 %.
        MasteryCase{"last10", "xxxxx" + std::string(10, 'c'), 100},
        // 1 error in the last 15 (every 10-run holds an error): the run's 14/15.
        MasteryCase{"last15",
                    "xx"
                    "ccccccccc"
                    "x"
                    "ccccc",
                    93},
        // 2 errors in the last 20 with no shorter run: the run's 18/20, lifetime 78 %.
        MasteryCase{"last20",
                    "xxx"
                    "cccccc"
                    "x"
                    "cccccc"
                    "x"
                    "cccccc",
                    90},
        // A time-out is an error like any other.
        MasteryCase{"timeouts", "tttt" + std::string(10, 'c'), 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportTest, OneLuckyAnswerDoesNotMasterALesson) {
    post_answers(token, "c");
    const json entry = lesson_entry(token, "major", 1);
    EXPECT_EQ(entry["mastered"], false);
    // A lesson not yet mastered shows its lifetime rate, here 1 of 1. The full rate alone is not
    // enough with fewer than ten answers.
    EXPECT_EQ(entry["successPercentage"], 100);
}

TEST_F(ReportTest, MasteryIsStickyAndTheRateFollowsTheWindowThatEarnedIt) {
    post_answers(token, "xxxxx" + std::string(10, 'c'));  // mastered by 10 in a row
    // The latest ten are now seven right and three wrong. The lifetime rate would be 10 of 18, 56
    // %, so the 70 below can only come from the window.
    post_answers(token, "xxx");
    json entry = lesson_entry(token, "major", 1);
    EXPECT_EQ(entry["mastered"], true);
    EXPECT_EQ(entry["successPercentage"], 70);  // latest 10: 7 right

    // Ten errors fill the window completely, which takes the rate to 0 while the mastery stays.
    post_answers(token, std::string(10, 'x'));
    entry = lesson_entry(token, "major", 1);
    EXPECT_EQ(entry["mastered"], true);
    EXPECT_EQ(entry["successPercentage"], 0);
    // 5 + 10 + 3 + 10 answers; the window narrows the rate, not the count.
    EXPECT_EQ(entry["exercises"], 28);

    // Reopening the database keeps the achievement.
    api = open();
    // The token from before the reopening is used again, so the login session has to come back
    // from the file along with the mastery.
    EXPECT_EQ(lesson_entry(token, "major", 1)["mastered"], true);
}

TEST_F(ReportTest, ALessonMasteredByItsLifetimeRateKeepsShowingTheLifetimeRate) {
    // The tenth right answer meets the lifetime rule and the ten-in-a-row rule at once, and the
    // lifetime rule wins. Afterwards the lifetime rate is 10 of 20, while a window of ten would
    // show 0.
    post_answers(token, std::string(10, 'c') + std::string(10, 'x'));
    const json entry = lesson_entry(token, "major", 1);
    EXPECT_EQ(entry["mastered"], true);
    EXPECT_EQ(entry["successPercentage"], 50);
}

TEST_F(ReportTest, LessonsAreCountedApart) {
    json other = answer();
    other["lesson"] = 2;
    post_answers(token,
                 "xxxxx"
                 "ccccc");
    // If answers were pooled, these five would complete a run of ten right ones and master lesson
    // 2. Counted apart, lesson 2 has only five answers, too few for any rule.
    post_answers(token, "ccccc", other);
    post_answers(token, "ccccc");  // lesson 1: the last 10 are right; lesson 2's do not count
    EXPECT_EQ(lesson_entry(token, "major", 1)["mastered"], true);
    EXPECT_EQ(lesson_entry(token, "major", 2)["mastered"], false);
}

TEST(MasteryRule, LifetimeRateIsComparedExactlyAt95Percent) {
    const std::vector<bool> no_run;  // the latest answers do not help on their own
    // 19 of 20 is exactly 95 %, which is enough.
    EXPECT_EQ(earned_mastery(Tally{20, 1, 0, 0}, no_run), MasteredBy::Lifetime);
    // 189 of 200 is shown as 95 by percentage(), as the next test has it, so the rule must compare
    // the exact fraction and not the rounded figure.
    EXPECT_EQ(earned_mastery(Tally{200, 11, 0, 0}, no_run), std::nullopt);  // 94.5 %
    // Nine answers without an error reach 100 % but stay below the minimum of ten.
    EXPECT_EQ(earned_mastery(Tally{9, 0, 0, 0}, no_run), std::nullopt);
}

TEST(Percentages, AreWholeWithHalvesRoundedUp) {
    struct Case {
        std::int64_t part, whole, expected;
    };
    // 1/8 is 12.5 % and 3/8 is 37.5 %, the halves that must go up; 1/3 and 2/3 lie on either side
    // of a half and go to the nearest whole.
    for (const auto& c : {Case{1, 8, 13}, Case{3, 8, 38}, Case{1, 3, 33}, Case{2, 3, 67},
                          Case{189, 200, 95}, Case{0, 5, 0}, Case{5, 5, 100}}) {
        EXPECT_EQ(percentage(c.part, c.whole), c.expected) << c.part << "/" << c.whole;
    }
}

TEST_F(ReportTest, FiguresAreRoundedAndTheAverageCountsOnlyTimedAnswers) {
    json timed = answer(false);
    timed["responseTimeMs"] = 1000;
    post_result(token, timed);
    timed["responseTimeMs"] = 2001;
    post_result(token, timed);
    json untimed = answer(true);
    // An answer without a time leaves the member out. It still counts as an exercise and as a
    // right answer, but not in the average: dividing 3001 by three would give 1000.
    untimed.erase("responseTimeMs");
    post_result(token, untimed);

    const json result = report(token);
    const json entry = result["summaryByLesson"][0];
    // The posts above do not look at their status, so this count is also what shows that all three
    // were stored.
    EXPECT_EQ(entry["exercises"], 3);
    EXPECT_EQ(entry["successPercentage"], 33);
    EXPECT_EQ(entry["avgResponseTimeMs"], 1501);  // (1000 + 2001) / 2, half rounded up
    // The same average has to appear in all three groupings, by level, by mode and by lesson.
    EXPECT_EQ(result["summary"][0]["avgResponseTimeMs"], 1501);
    EXPECT_EQ(result["summaryByMode"][0]["avgResponseTimeMs"], 1501);
}

TEST_F(ReportTest, AverageIsNullWithoutAnyResponseTime) {
    json untimed = answer();
    untimed.erase("responseTimeMs");
    post_answers(token, "cx", untimed);
    const json result = report(token);
    // Null keeps "never timed" apart from a real average of 0 ms.
    EXPECT_TRUE(result["summaryByLesson"][0]["avgResponseTimeMs"].is_null());
    EXPECT_TRUE(result["summaryByMode"][0]["avgResponseTimeMs"].is_null());
    EXPECT_TRUE(result["summary"][0]["avgResponseTimeMs"].is_null());
    EXPECT_TRUE(result["recent"][0]["responseTimeMs"].is_null());
}

TEST_F(ReportTest, ListsComeInLevelOrderThenLessonWithUnspecifiedLast) {
    auto at = [](int level, int lesson, std::optional<std::string> mode) {
        json result = answer();
        result["level"] = level;
        result["lesson"] = lesson;
        if (mode) {
            result["mode"] = *mode;
        } else {
            result.erase("mode");
        }
        return result;
    };
    // The posting order is scrambled on purpose, and levels 1 and 2 come twice, so a list in order
    // of arrival or with a repeated level would fail below.
    for (const json& result :
         {at(5, 2, "augmented"), at(1, 3, "major"), at(2, 1, std::nullopt), at(4, 6, "diminished"),
          at(1, 1, "major"), at(3, 4, "dominant7"), at(2, 5, "minor")}) {
        ASSERT_EQ(post_result(token, result).status, 201);
    }
    const json result = report(token);

    std::vector<int> levels;
    for (const auto& entry : result["summary"]) levels.push_back(entry["level"]);
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 4, 5}));

    std::vector<std::string> modes;
    for (const auto& entry : result["summaryByMode"]) modes.push_back(entry["mode"]);
    // This is the order of the levels the modes were posted at, 1 to 5, not the alphabet, which
    // would put "augmented" first. The answer without a mode was posted at level 2 and still comes
    // last.
    EXPECT_EQ(modes, (std::vector<std::string>{"major", "minor", "dominant7", "diminished",
                                               "augmented", "unspecified"}));

    std::vector<std::pair<std::string, int>> lessons;
    for (const auto& entry : result["summaryByLesson"]) {
        lessons.emplace_back(entry["mode"], entry["lesson"]);
    }
    // Within a mode the lesson number decides: major 1 was posted after major 3 but is listed
    // before it.
    EXPECT_EQ(lessons, (std::vector<std::pair<std::string, int>>{{"major", 1},
                                                                 {"major", 3},
                                                                 {"minor", 5},
                                                                 {"dominant7", 4},
                                                                 {"diminished", 6},
                                                                 {"augmented", 2},
                                                                 {"unspecified", 1}}));
}

TEST_F(ReportTest, AResultFromAnOlderClientIsReportedUnderUnspecified) {
    // This body has no key, mode, octaves or response time, and it must still be accepted.
    json old = {{"level", 2},       {"lesson", 3},      {"note", "HighDo"},
                {"correct", false}, {"timedOut", true}, {"attempts", 0}};
    ASSERT_EQ(post_result(token, old).status, 201);
    const json result = report(token);

    EXPECT_EQ(result["summaryByMode"], json::parse(R"([{"mode": "unspecified", "exercises": 1,
        "successPercentage": 0, "avgResponseTimeMs": null}])"));
    const json lesson = result["summaryByLesson"][0];
    EXPECT_EQ(lesson["mode"], "unspecified");
    EXPECT_EQ(lesson["lesson"], 3);
    // The lesson summary gives a missing key as an empty text, whereas the recent list below gives
    // it as null.
    EXPECT_EQ(lesson["key"], "");
    const json recent = result["recent"][0];
    EXPECT_TRUE(recent["key"].is_null());
    EXPECT_TRUE(recent["mode"].is_null());
    EXPECT_TRUE(recent["octaves"].is_null());
    EXPECT_EQ(recent["note"], "HighDo");
    EXPECT_EQ(recent["timedOut"], true);
}

TEST_F(ReportTest, ALessonShowsTheKeyOfItsLatestAnswer) {
    json result = answer();
    for (const char* key : {"C", "F#", "Eb"}) {
        result["key"] = key;
        post_result(token, result);
    }
    json other_lesson = answer();
    other_lesson["lesson"] = 2;
    other_lesson["key"] = "Bb";
    post_result(token, other_lesson);
    // The "Bb" posted last belongs to lesson 2, so lesson 1 keeps its own latest key.
    EXPECT_EQ(lesson_entry(token, "major", 1)["key"], "Eb");

    result.erase("key");  // a later answer without a key
    post_result(token, result);
    // The latest answer decides even when it has no key; the report does not go back to the "Eb"
    // before it.
    EXPECT_EQ(lesson_entry(token, "major", 1)["key"], "");
}

TEST_F(ReportTest, RecentHoldsTheNewest50NewestFirstWithEveryField) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 55; ++i) {
        json result = answer(i % 2 == 0);
        // The attempts serve as a serial number, so the loop below can tell each answer by its
        // content as well as by its id.
        result["attempts"] = i;
        const auto response = post_result(token, result);
        ASSERT_EQ(response.status, 201);
        ids.push_back(response.body["id"]);
        now += std::chrono::milliseconds(1);
    }
    const json recent = report(token)["recent"];
    ASSERT_EQ(recent.size(), 50u);
    for (std::size_t i = 0; i < recent.size(); ++i) {
        // With 55 ids, entry 0 is ids[54] and entry 49 is ids[5]; the five oldest are left out.
        EXPECT_EQ(recent[i]["id"], ids[ids.size() - 1 - i]);
        EXPECT_EQ(recent[i]["attempts"], 54 - static_cast<int>(i));
    }
    // The newest answer was posted with i = 54: even, so correct, and made after 54 steps of one
    // millisecond. Its id is known only from the response and is therefore spliced into the
    // expected text.
    EXPECT_EQ(recent[0], json::parse(R"({"id": )" + std::to_string(ids.back()) + R"(,
        "createdAt": "2026-03-05T15:07:09.096Z", "level": 1, "lesson": 1, "note": "Do",
        "key": "C", "mode": "major", "octaves": "1", "correct": true, "timedOut": false,
        "attempts": 54, "responseTimeMs": 1200})"));
    // The limit of 50 applies to the list alone; the summary counts all 55.
    EXPECT_EQ(report(token)["summary"][0]["exercises"], 55);
}

TEST_F(ReportTest, EachUserSeesOnlyTheirOwnAnswers) {
    post_answers(token, "ccc");
    const std::string other = register_user("bob");
    post_answers(other, "x");
    const json result = report(other);
    // The first user's three right answers would show here as 4 exercises if the histories were
    // mixed.
    EXPECT_EQ(result["summary"][0]["exercises"], 1);
    EXPECT_EQ(result["recent"].size(), 1u);
}

TEST_F(ReportTest, AnEmptyHistoryGivesEmptyLists) {
    // Each list is present and empty, neither null nor missing, so a client can loop over it
    // without a check.
    EXPECT_EQ(report(token), json::parse(R"({"summary": [], "summaryByMode": [],
        "summaryByLesson": [], "recent": [], "recentByNote": []})"));
}

TEST_F(ReportTest, RecentByNoteCountsEachLessonsLatest50AnswersPerNote) {
    json minor = answer();
    minor["level"] = 2;
    minor["mode"] = "minor";
    minor["lesson"] = 3;
    // These are the oldest answers of all. They still count in full below, because the window of
    // 50 belongs to each lesson and later answers elsewhere do not push them out.
    post_notes("Sol", "xc", minor);
    // Lesson 1 of major gets 10 + 23 + 21 + 1 = 55 answers, so the first five of these ten fall
    // out of its window and the other five stay in.
    post_notes("Re", std::string(10, 'x'));  // older than the window of 50
    post_notes("Sol", "xtc" + std::string(20, 'c'));
    post_notes("Re", std::string(20, 'c') + "x");
    post_notes("HighDo", "x");
    json unspecified = answer();
    unspecified.erase("mode");
    post_notes("Do", "c", unspecified);

    // "Re" keeps 5 old errors and gains 21 answers with one error: 26 answers, 6 errors. "Sol" has
    // 23 answers, and its 'x' and 't' are its 2 errors.
    EXPECT_EQ(report(token)["recentByNote"], json::parse(R"([
        {"mode": "major", "lesson": 1, "note": "Re", "answers": 26, "errors": 6},
        {"mode": "major", "lesson": 1, "note": "Sol", "answers": 23, "errors": 2},
        {"mode": "major", "lesson": 1, "note": "HighDo", "answers": 1, "errors": 1},
        {"mode": "minor", "lesson": 3, "note": "Sol", "answers": 2, "errors": 1},
        {"mode": "unspecified", "lesson": 1, "note": "Do", "answers": 1, "errors": 0}])"));
}

}  // namespace
}  // namespace pitchwell::test
