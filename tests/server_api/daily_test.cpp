// The daily figures: local days of the offset the client names, the window of days, the
// figures per lesson, and the query's checks.

#include "api/daily.h"

#include <sqlite3.h>

#include "api/database.h"
#include "api/timestamp.h"
#include "api_test_support.h"

namespace pitchwell::test {
namespace {

// Checks the daily figures through the API and the stored form beneath them. DailyTest registers
// one user, posts answers with the clock moved to chosen UTC times, and asks for days with the
// clock back at today, as the window is counted from there. Parameterised cases set answers a
// millisecond apart around local midnights and window edges. The DayFigures tests then work on one
// day's entries directly, and the last test damages a stored day to see how a request fails.
std::chrono::system_clock::time_point at(const char* iso) {
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(parse_iso8601(iso).value()));
}

class DailyTest : public ApiTest {
  protected:
    std::string token = register_user("ann");

    // Posts `result` as answered at `when`; the clock then goes back to the test's today.
    void post_at(const char* when, const json& result = answer()) {
        // The answer's time comes from the clock, so the clock is moved for the post. Putting
        // today back matters, as the window of a later query ends on it.
        const auto today = now;
        now = at(when);
        ASSERT_EQ(post_result(token, result).status, 201);
        now = today;
    }

    Answer daily(const std::string& query) {
        return call("GET", "/api/results/daily", nullptr, token, query);
    }

    // The dates of the answer's entries with their exercise counts.
    std::vector<std::pair<std::string, int>> dates(const std::string& query) {
        const auto response = daily(query);
        EXPECT_EQ(response.status, 200) << response.body.dump();
        // One pair per entry, and an entry is per day, mode and lesson: a day with two lessons
        // would appear twice. The boundary cases post only the default answer, so there each date
        // comes once.
        std::vector<std::pair<std::string, int>> out;
        for (const auto& day : response.body["days"])
            out.emplace_back(day["date"], day["exercises"]);
        return out;
    }
};

struct DayCase {
    const char* name;
    const char* query;
    std::vector<const char*> answered;  // UTC times
    std::vector<std::pair<std::string, int>> expected;
};

class DayBoundaryTest : public DailyTest, public ::testing::WithParamInterface<DayCase> {};

// Today is 2026-03-05 at 15:07 UTC: 20:37 at +05:30, 10:07 at -05:00.
TEST_P(DayBoundaryTest, AnswersFallOnTheirLocalDay) {
    // In newYork, 04:59:59.999Z less 300 minutes is 23:59:59.999 on 4 March, and one millisecond
    // later is midnight on the 5th. The window follows the local date too: in kiribati 840 minutes
    // make today 6 March, so two days are the 5th and 6th, and the last millisecond of 4 March is
    // left out.
    for (const char* when : GetParam().answered) post_at(when);
    EXPECT_EQ(dates(GetParam().query), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, DayBoundaryTest,
    ::testing::Values(
        DayCase{"utc",
                "",
                {"2026-03-04T23:59:59.999Z", "2026-03-05T00:00:00.000Z"},
                {{"2026-03-04", 1}, {"2026-03-05", 1}}},
        DayCase{"india",
                "tzOffset=330",
                {"2026-03-04T18:29:59.999Z", "2026-03-04T18:30:00.000Z", "2026-03-05T15:00:00Z"},
                {{"2026-03-04", 1}, {"2026-03-05", 2}}},
        DayCase{"newYork",
                "tzOffset=-300",
                {"2026-03-05T04:59:59.999Z", "2026-03-05T05:00:00.000Z"},
                {{"2026-03-04", 1}, {"2026-03-05", 1}}},
        // Offsets of quarter- and half-hours, and the farthest on either side: each local day
        // takes parts of two UTC days.
        DayCase{"nepal",
                "days=3&tzOffset=345",
                {"2026-03-03T18:14:59.999Z", "2026-03-03T18:15:00.000Z", "2026-03-04T18:14:59.999Z",
                 "2026-03-04T18:15:00.000Z", "2026-03-05T15:07:09.042Z"},
                {{"2026-03-03", 1}, {"2026-03-04", 2}, {"2026-03-05", 2}}},
        DayCase{"marquesas",
                "days=3&tzOffset=-570",
                {"2026-03-03T09:29:59.999Z", "2026-03-03T09:30:00.000Z", "2026-03-04T09:30:00.000Z",
                 "2026-03-05T09:29:59.999Z", "2026-03-05T09:30:00.000Z"},
                {{"2026-03-03", 1}, {"2026-03-04", 2}, {"2026-03-05", 1}}},
        DayCase{"kiribati",
                "days=2&tzOffset=840",
                {"2026-03-04T09:59:59.999Z", "2026-03-04T10:00:00.000Z", "2026-03-05T09:59:59.999Z",
                 "2026-03-05T10:00:00.000Z", "2026-03-05T15:00:00Z"},
                {{"2026-03-05", 2}, {"2026-03-06", 2}}},
        DayCase{"bakerIsland",
                "days=2&tzOffset=-720",
                {"2026-03-04T11:59:59.999Z", "2026-03-04T12:00:00.000Z", "2026-03-05T11:59:59.999Z",
                 "2026-03-05T12:00:00.000Z"},
                {{"2026-03-04", 2}, {"2026-03-05", 1}}},
        // Days without answers are left out.
        DayCase{"gaps",
                "tzOffset=-300",
                {"2026-02-27T12:00:00Z", "2026-03-02T12:00:00Z", "2026-03-02T13:00:00Z"},
                {{"2026-02-27", 1}, {"2026-03-02", 2}}},
        // Two days: yesterday and today, local.
        DayCase{"window",
                "days=2&tzOffset=-300",
                {"2026-03-04T04:59:59.999Z", "2026-03-04T05:00:00.000Z"},
                {{"2026-03-04", 1}}},
        // 180 days by default: today and the 179 before it.
        DayCase{"defaultWindow",
                "",
                {"2025-09-06T23:59:59.999Z", "2025-09-07T00:00:00.000Z"},
                {{"2025-09-07", 1}}},
        DayCase{"longestWindow",
                "days=366",
                {"2025-03-04T23:59:59.999Z", "2025-03-05T00:00:00.000Z"},
                {{"2025-03-05", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The posts are out of the expected order, so the sorting by date, mode and lesson is put to work.
// Minor answers at 09:00 and 11:00 merge into one entry: 1001 and 2000 ms average 1500.5, given as
// 1501.
TEST_F(DailyTest, EachLessonOfADayHasItsFiguresInLevelOrder) {
    json minor = answer(false);
    minor["level"] = 2;
    minor["mode"] = "minor";
    minor["responseTimeMs"] = 1001;
    json untimed = answer();
    // Without a mode the answer is listed as unspecified, after the named modes; without a time
    // its average is null, not 0.
    untimed.erase("mode");
    untimed.erase("responseTimeMs");
    json lesson2 = answer();
    lesson2["lesson"] = 2;
    post_at("2026-03-05T09:00:00Z", minor);
    post_at("2026-03-05T09:01:00Z", untimed);
    post_at("2026-03-05T09:20:00Z", lesson2);
    post_at("2026-03-05T10:00:00Z", answer());
    minor["correct"] = true;
    minor["responseTimeMs"] = 2000;
    post_at("2026-03-05T11:00:00Z", minor);
    post_at("2026-03-04T11:00:00Z", minor);

    const auto response = daily("days=7");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body, json::parse(R"({"days": [
        {"date": "2026-03-04", "mode": "minor", "lesson": 1, "exercises": 1, "correct": 1,
         "avgResponseTimeMs": 2000},
        {"date": "2026-03-05", "mode": "major", "lesson": 1, "exercises": 1, "correct": 1,
         "avgResponseTimeMs": 1200},
        {"date": "2026-03-05", "mode": "major", "lesson": 2, "exercises": 1, "correct": 1,
         "avgResponseTimeMs": 1200},
        {"date": "2026-03-05", "mode": "minor", "lesson": 1, "exercises": 2, "correct": 1,
         "avgResponseTimeMs": 1501},
        {"date": "2026-03-05", "mode": "unspecified", "lesson": 1, "exercises": 1,
         "correct": 1, "avgResponseTimeMs": null}]})"));
}

TEST_F(DailyTest, EachUserSeesOnlyTheirOwnDays) {
    post_at("2026-03-05T09:00:00Z");
    const std::string other = register_user("bob");
    EXPECT_EQ(call("GET", "/api/results/daily", nullptr, other).body,
              json({{"days", json::array()}}));
    EXPECT_EQ(call("GET", "/api/results/daily").status, 401);
}

struct BadQuery {
    const char* query;
    const char* error;
};

class BadDailyQueryTest : public DailyTest, public ::testing::WithParamInterface<BadQuery> {};

TEST_P(BadDailyQueryTest, IsRefusedNamingTheParameter) {
    const auto response = daily(GetParam().query);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, json({{"error", GetParam().error}}));
}

constexpr const char* kDays = "days must be an integer from 1 to 366";
// An entry of DayFigures starts with a quarter-hour of the day, 0 to 95, so an offset in multiples
// of 15 minutes moves whole entries to the neighbouring day and splits none.
constexpr const char* kOffset = "tzOffset must be a multiple of 15 from -840 to 840";

// 855 is a multiple of 15 but past the limit, 7 is within it but no multiple. The encoded plus in
// %2B7 is refused although +7 is a number, and twenty digits must give the same error rather than
// overflow.
INSTANTIATE_TEST_SUITE_P(
    Parameters, BadDailyQueryTest,
    ::testing::Values(BadQuery{"days=0", kDays}, BadQuery{"days=367", kDays},
                      BadQuery{"days=", kDays}, BadQuery{"days", kDays},
                      BadQuery{"days=7.0", kDays}, BadQuery{"days=%2B7", kDays},
                      BadQuery{"days=7&days=7", kDays},
                      BadQuery{"days=99999999999999999999", kDays}, BadQuery{"tzOffset=7", kOffset},
                      BadQuery{"tzOffset=855", kOffset}, BadQuery{"tzOffset=-855", kOffset},
                      BadQuery{"tzOffset=1e2", kOffset}, BadQuery{"days=30&tzOffset=-", kOffset}));

// %2D decodes to a minus sign, so that offset is -300. A parameter the query does not know is
// ignored, unlike a known one given twice.
TEST_F(DailyTest, TheLimitsAndAnEncodedSignAreAccepted) {
    for (const char* query : {"days=1&tzOffset=-840", "days=366&tzOffset=840", "tzOffset=%2D300",
                              "unknown=1&days=30"}) {
        EXPECT_EQ(daily(query).status, 200) << query;
    }
}

std::vector<std::int64_t> figures_of(const Tally& tally) {
    return {tally.exercises, tally.errors, tally.response_time_sum, tally.response_time_count};
}

TEST(DayFigures, EntriesAreKeptInOrderSummedAndReadBackExactly) {
    DayFigures day;
    const std::int64_t large = std::int64_t{1} << 40;  // a year of the longest response times
    // Added out of order and with one key twice. Reading back gives ascending keys, and the two
    // entries of quarter 95 are summed: 1+3 exercises, 1+0 errors, 0+900 ms over 0+3 times.
    day.add({95, kModes.size(), 6, Tally{1, 1, 0, 0}});
    day.add({0, 4, 1, Tally{2, 0, large, 2}});
    // 127 and 128, like 16383 and 16384, lie on either side of a step at 2^7 and 2^14, where a
    // number written seven bits to a byte needs one byte more.
    day.add({0, 0, 300, Tally{127, 128, 16383, 16384}});
    day.add({95, kModes.size(), 6, Tally{3, 0, 900, 3}});
    const auto read = DayFigures::decode(day.encode()).entries();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].key(), std::tuple(0, 0, 300));
    EXPECT_EQ(figures_of(read[0].tally), (std::vector<std::int64_t>{127, 128, 16383, 16384}));
    EXPECT_EQ(read[1].key(), std::tuple(0, 4, 1));
    EXPECT_EQ(figures_of(read[1].tally), (std::vector<std::int64_t>{2, 0, large, 2}));
    EXPECT_EQ(read[2].key(), std::tuple(95, kModes.size(), 6));
    EXPECT_EQ(figures_of(read[2].tally), (std::vector<std::int64_t>{4, 1, 900, 3}));
    // A blob of no bytes is a day without entries, not a damaged one.
    EXPECT_TRUE(DayFigures::decode("").entries().empty());
}

TEST(DayFigures, ADamagedDayIsRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes: built from a plain literal, a string would end at its
    // first one. Keys must strictly ascend in a stored day, so a repeated key is refused here
    // although add would sum it.
    const std::pair<const char*, std::string> cases[] = {
        {"quarter past the day", "\x60\x00\x01\x01\x00\x00\x00"s},
        {"unknown mode", "\x00\x06\x01\x01\x00\x00\x00"s},
        {"cut short", "\x00\x00\x01\x01\x00\x00"s},
        {"number cut short", "\x00\x00\x01\x01\x00\x00\x80"s},
        {"number too long", "\x00\x00\x01\x01\x00\x00"s + std::string(9, '\xff') + "\x01"s},
        {"out of order", "\x01\x00\x01\x01\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00"s},
        {"twice", "\x00\x00\x01\x01\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00"s},
    };
    for (const auto& [name, blob] : cases) {
        EXPECT_THROW(DayFigures::decode(blob), db::Error) << name;
    }
    DayFigures day;
    EXPECT_THROW(day.add({96, 0, 1, Tally{1, 0, 0, 0}}), db::Error);
    EXPECT_THROW(day.add({0, kModes.size() + 1, 1, Tally{1, 0, 0, 0}}), db::Error);
    // add takes a negative count; the error comes when the day is encoded, before it could be
    // stored.
    day.add({0, 0, 1, Tally{-1, 0, 0, 0}});
    EXPECT_THROW(std::ignore = day.encode(), db::Error);
}

TEST_F(DailyTest, ADamagedDayIsAnErrorAnswerAndTheOtherRequestsStillWork) {
    post_at("2026-03-05T09:00:00Z");
    // The server is closed before the file is changed through a second connection, and opened
    // again only once that one is closed.
    api.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "pitchwell.db").c_str(), &db), SQLITE_OK);
    // No WHERE is needed, as the single answer made a single row. Two bytes are too few for an
    // entry.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE day_stats SET figures = x'6000'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    api = open();
    const auto response = daily("");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, json({{"error", "Internal server error"}}));
    // The report is built from other stored figures than the days, so it still counts the answer.
    EXPECT_EQ(report(token)["summary"][0]["exercises"], 1);
}

}  // namespace
}  // namespace pitchwell::test
