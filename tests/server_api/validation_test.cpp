// Bad request bodies: each is refused with its status and text, and nothing is stored.

#include "api_test_support.h"

namespace pitchwell::test {
namespace {

// Table-driven tests post result and settings bodies to the server and compare its status, its
// reply and what it reports afterwards. A BadInput row pairs a body with the exact error expected,
// and the two INSTANTIATE_TEST_SUITE_P tables feed such rows to BadResultTest and BadSettingsTest,
// whose test bodies run once per row. Most rows start from a complete body and change one field,
// so the error can be tied to that field. The plain TEST_F cases cover bodies that must be
// accepted. Each test registers its own user first, because the later calls need the token.
struct BadInput {
    const char* name;
    json body;
    const char* error;
    // GoogleTest finds this overload by argument-dependent lookup and uses it to print the
    // parameter, so a failing case shows the JSON that was sent.
    friend void PrintTo(const BadInput& input, std::ostream* out) { *out << input.body.dump(); }
};

// An answer with one field replaced, or removed when `value` is absent.
json answer_with(const char* field, std::optional<json> value) {
    json result = answer();
    // An absent value and a JSON null are different cases: std::nullopt erases the key, while
    // nullptr becomes a json null that is stored under it.
    if (value) {
        result[field] = *value;
    } else {
        result.erase(field);
    }
    return result;
}

class BadResultTest : public ApiTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadResultTest, IsRefusedAndNotStored) {
    const std::string token = register_user("ann");
    const auto response = post_result(token, GetParam().body);
    EXPECT_EQ(response.status, 400);
    // The whole body is compared, so an extra key or any change in the server's wording fails the
    // row.
    EXPECT_EQ(response.body, json({{"error", GetParam().error}}));
    // Both views of the report are checked, since a stored result could show in the recent list or
    // in the per-group summary.
    EXPECT_EQ(report(token)["recent"].size(), 0u);
    EXPECT_EQ(report(token)["summary"].size(), 0u);
}

constexpr const char* kLevel = "Invalid result: level must be an integer from 1 to 5";
constexpr const char* kLesson = "Invalid result: lesson must be an integer from 1 to 6";
// The upper bound is the largest signed 32-bit integer; the Over32Bits rows send 2147483648, one
// above it.
constexpr const char* kAttempts =
    "Invalid result: attempts must be an integer from 0 to 2147483647";
constexpr const char* kTime =
    "Invalid result: responseTimeMs must be an integer from 0 to 2147483647";

// One text covers three faults: a value that is not a list, an entry that is not a listed note,
// and more than 20 entries.
constexpr const char* kWrong =
    "Invalid result: wrongAnswers must be a list of at most 20 of Do, Re, Mi, Fa, Sol, La, Si, "
    "HighDo";

// Row names become test name suffixes, so they must be unique and use only letters, digits and
// underscores. Some values isolate one rule: level 1.5 lies between 1 and 5, so only its type is
// wrong, and lesson 18446744073709551615 is 2^64 - 1, which would turn into -1 if forced into a
// signed 64-bit integer. The mode "minor" is a valid name but belongs to level 2, while the answer
// has level 1.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadResultTest,
    ::testing::Values(
        BadInput{"notAnObject", json::array({1}), "Invalid result: expected a JSON object"},
        BadInput{"levelMissing", answer_with("level", std::nullopt), kLevel},
        BadInput{"levelZero", answer_with("level", 0), kLevel},
        BadInput{"levelSix", answer_with("level", 6), kLevel},
        BadInput{"levelText", answer_with("level", "1"), kLevel},
        BadInput{"levelFraction", answer_with("level", 1.5), kLevel},
        BadInput{"lessonSeven", answer_with("lesson", 7), kLesson},
        BadInput{"lessonHuge", answer_with("lesson", 18446744073709551615ull), kLesson},
        BadInput{"note", answer_with("note", "do"),
                 "Invalid result: note must be one of Do, Re, Mi, Fa, Sol, La, Si, HighDo"},
        BadInput{"correctText", answer_with("correct", "true"),
                 "Invalid result: correct must be true or false"},
        BadInput{"timedOutMissing", answer_with("timedOut", std::nullopt),
                 "Invalid result: timedOut must be true or false"},
        BadInput{"correctAndTimedOut", answer_with("timedOut", true),
                 "Invalid result: correct and timedOut cannot both be true"},
        BadInput{"attemptsNegative", answer_with("attempts", -1), kAttempts},
        BadInput{"attemptsOver32Bits", answer_with("attempts", 2'147'483'648), kAttempts},
        BadInput{"attemptsFraction", answer_with("attempts", 2.5), kAttempts},
        BadInput{"timeNegative", answer_with("responseTimeMs", -1), kTime},
        BadInput{"timeOver32Bits", answer_with("responseTimeMs", 2'147'483'648), kTime},
        BadInput{"timeText", answer_with("responseTimeMs", "1200"), kTime},
        BadInput{"octavesNumber", answer_with("octaves", 3),
                 "Invalid result: octaves must be one of 1, 3, 5, all"},
        BadInput{"keySharpName", answer_with("key", "C#"),
                 "Invalid result: key must be one of C, Db, D, Eb, E, F, F#, G, Ab, A, Bb, B"},
        BadInput{"modeUnspecified", answer_with("mode", "unspecified"),
                 "Invalid result: mode must be one of major, minor, dominant7, diminished, "
                 "augmented"},
        BadInput{"modeOfAnotherLevel", answer_with("mode", "minor"),
                 "Invalid result: mode must be major for level 1"},
        // The answer asks Do with 1 attempt unless the case says otherwise.
        BadInput{"wrongAnswersNotAList", answer_with("wrongAnswers", "Mi"), kWrong},
        BadInput{"wrongAnswersNull", answer_with("wrongAnswers", nullptr), kWrong},
        BadInput{"wrongAnswerNotANote", answer_with("wrongAnswers", json::array({"mi"})), kWrong},
        BadInput{"wrongAnswerNumber", answer_with("wrongAnswers", json::array({3})), kWrong},
        BadInput{"wrongAnswersOverTwenty",
                 [] {
                     // Raising attempts to 30 keeps 21 entries within the attempts rule, so the
                     // limit of 20 is the only one broken.
                     json result = answer_with("attempts", 30);
                     result["wrongAnswers"] = json::array();
                     for (int i = 0; i < 21; ++i) result["wrongAnswers"].push_back("Re");
                     return result;
                 }(),
                 kWrong},
        BadInput{"wrongAnswerIsTheNote", answer_with("wrongAnswers", json::array({"Do"})),
                 "Invalid result: wrongAnswers must not hold the note asked"},
        BadInput{"wrongAnswerDoForHighDo",
                 [] {
                     // Do counts as the note asked even when that note is HighDo. The single entry
                     // still fits the answer's 1 attempt, so the count rule does not interfere.
                     json result = answer_with("wrongAnswers", json::array({"Do"}));
                     result["note"] = "HighDo";
                     return result;
                 }(),
                 "Invalid result: wrongAnswers must not hold the note asked"},
        BadInput{"wrongAnswersBeyondAttempts",
                 answer_with("wrongAnswers", json::array({"Re", "Mi"})),
                 "Invalid result: wrongAnswers must not hold more answers than attempts"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiTest, AResultAtTheLimitsWithUnknownFieldsIsAccepted) {
    const std::string token = register_user("ann");
    json result = answer();
    // Level 5 has to go with the mode "augmented" set below, because a mode from another level is
    // refused.
    result["level"] = 5;
    result["lesson"] = 6;
    result["attempts"] = 2'147'483'647;
    result["responseTimeMs"] = 2'147'483'647;
    result["octaves"] = "all";
    result["key"] = "F#";
    result["mode"] = "augmented";
    result["note"] = "HighDo";
    // An unknown field must not cause a refusal.
    result["extra"] = {{"ignored", true}};
    const auto response = post_result(token, result);
    EXPECT_EQ(response.status, 201);
    EXPECT_TRUE(response.body["id"].is_number_integer());
    const json recent = report(token)["recent"][0];
    // Reading the maximum back shows that it was neither clipped nor wrapped on its way through
    // storage.
    EXPECT_EQ(recent["attempts"], 2'147'483'647);
    EXPECT_EQ(recent["responseTimeMs"], 2'147'483'647);
}

TEST_F(ApiTest, EachLevelTakesItsOwnModeOrNone) {
    const std::string token = register_user("ann");
    const char* modes[] = {"major", "minor", "dominant7", "diminished", "augmented"};
    for (int level = 1; level <= 5; ++level) {
        // The level is added to any failure message, as the loop carries on after a failed EXPECT.
        SCOPED_TRACE(level);
        json result = answer();
        result["level"] = level;
        // Levels start at 1 and the array at 0, so level 2 takes modes[1], "minor".
        result["mode"] = modes[level - 1];
        EXPECT_EQ(post_result(token, result).status, 201);
        // The same result is posted again without the key, which shows that mode is optional at
        // each level.
        result.erase("mode");
        EXPECT_EQ(post_result(token, result).status, 201);
    }
}

TEST_F(ApiTest, ANullResponseTimeIsTakenAsNoneGiven) {
    const std::string token = register_user("ann");
    // ASSERT stops the test here on failure, since the lines below index the first stored entry.
    ASSERT_EQ(post_result(token, answer_with("responseTimeMs", nullptr)).status, 201);
    const json result = report(token);
    EXPECT_TRUE(result["recent"][0]["responseTimeMs"].is_null());
    // With no times to average, the summary gives null and not 0.
    EXPECT_TRUE(result["summary"][0]["avgResponseTimeMs"].is_null());
}

class BadSettingsTest : public ApiTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadSettingsTest, IsRefusedAndNothingIsStored) {
    const std::string token = register_user("ann");
    const auto response = call("PUT", "/api/settings", GetParam().body, token);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, json({{"error", GetParam().error}}));
    // These are the values a user has before saving any. They differ from the 3, 20, 30 and
    // "anglo" used by settings_with, so a partly saved body would show up here.
    EXPECT_EQ(call("GET", "/api/settings", nullptr, token).body,
              json::parse(R"({"defaultLevel": 1, "iterationsPerLevel": 10,
                  "responseTimeSeconds": 10, "noteNomenclature": "latin", "dailyGoal": 20})"));
}

// The base body has no dailyGoal, so rows for that field add it and the others are sent without
// it. A null value is stored as null; this helper cannot remove a field.
json settings_with(const char* field, json value) {
    json settings = {{"defaultLevel", 3},
                     {"iterationsPerLevel", 20},
                     {"responseTimeSeconds", 30},
                     {"noteNomenclature", "anglo"}};
    settings[field] = std::move(value);
    return settings;
}

constexpr const char* kDailyGoal = "Invalid settings: dailyGoal must be an integer from 0 to 500";
constexpr const char* kDefaultLevel =
    "Invalid settings: defaultLevel must be an integer from 1 to 5";

// Numeric rows sit just outside their range: 0 and 101 for 1 to 100, 2 and 121 for 3 to 120, -1
// and 501 for 0 to 500. The empty object lacks every field yet must name defaultLevel, so that
// field has to be reported first. A null dailyGoal is refused, unlike a null responseTimeMs in a
// result.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadSettingsTest,
    ::testing::Values(
        BadInput{"notAnObject", "latin", "Invalid settings: expected a JSON object"},
        BadInput{"levelMissing", json::object(), kDefaultLevel},
        BadInput{"levelSix", settings_with("defaultLevel", 6), kDefaultLevel},
        BadInput{"iterationsZero", settings_with("iterationsPerLevel", 0),
                 "Invalid settings: iterationsPerLevel must be an integer from 1 to 100"},
        BadInput{"iterationsOver", settings_with("iterationsPerLevel", 101),
                 "Invalid settings: iterationsPerLevel must be an integer from 1 to 100"},
        BadInput{"secondsTwo", settings_with("responseTimeSeconds", 2),
                 "Invalid settings: responseTimeSeconds must be an integer from 3 to 120"},
        BadInput{"secondsOver", settings_with("responseTimeSeconds", 121),
                 "Invalid settings: responseTimeSeconds must be an integer from 3 to 120"},
        BadInput{"nomenclature", settings_with("noteNomenclature", "german"),
                 "Invalid settings: noteNomenclature must be one of latin, latinMono, anglo"},
        BadInput{"goalNegative", settings_with("dailyGoal", -1), kDailyGoal},
        BadInput{"goalOver", settings_with("dailyGoal", 501), kDailyGoal},
        BadInput{"goalNull", settings_with("dailyGoal", nullptr), kDailyGoal},
        BadInput{"goalText", settings_with("dailyGoal", "20"), kDailyGoal},
        // Only the first bad field is named.
        BadInput{"twoBad", json::parse(R"({"defaultLevel": 0, "iterationsPerLevel": 0,
                     "responseTimeSeconds": 30, "noteNomenclature": "anglo"})"),
                 kDefaultLevel}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pitchwell::test
