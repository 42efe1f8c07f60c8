// The figures derived from a user's answers (per level, lesson and day, the lessons' mastery and
// latest key) depend on the answers alone: posted one by one, imported in one file, imported in a
// shuffled file, or posted in part and imported for the rest, the same answers give the same
// figures. Random histories, from fixed seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "api/daily.h"
#include "api/database.h"
#include "api/import.h"
#include "api/store.h"
#include "api/timestamp.h"
#include "api/validation.h"

namespace pitchwell::test {
namespace {

using nlohmann::json;

// 2026-03-05T15:07:09.042Z
constexpr std::int64_t kNow = 1772723229042;

struct TimedRecord {
    std::int64_t created_at = 0;
    json answer;  // as a client posts it
};

// A history in time order. Several answers may share a time (then their order is the one they
// were given in), and a few lessons of a few modes, an absent mode among them, take turns, with
// runs of right and wrong answers that earn mastery in every way or none.
std::vector<TimedRecord> random_history(std::mt19937& random) {
    std::uniform_int_distribution<int> length(1, 90);
    std::uniform_int_distribution<int> percent(0, 99);
    const std::array<int, 5> error_percents = {0, 3, 8, 20, 50};
    const int error_percent = error_percents[random() % error_percents.size()];
    // (level, lesson, with a mode or not); one to three of them per history
    std::vector<std::tuple<int, int, bool>> lessons;
    for (int count = 1 + static_cast<int>(random() % 3); count > 0; --count) {
        lessons.emplace_back(1 + random() % 2, 1 + random() % 2, random() % 4 != 0);
    }
    const std::array<std::int64_t, 6> steps = {0, 0, 1, 45'000, 3'600'000, 86'400'000};

    std::vector<TimedRecord> history;
    // The import skips an answer equal to one it stored in these; none is, as a user gives none.
    std::set<std::tuple<std::int64_t, int, int, std::string, bool, bool>> seen;
    std::int64_t time = kNow - 40 * 86'400'000LL + static_cast<std::int64_t>(random() % 100'000);
    for (int i = length(random); i > 0; --i) {
        time += steps[random() % steps.size()];
        const auto [level, lesson, with_mode] = lessons[random() % lessons.size()];
        const bool wrong = percent(random) < error_percent;
        const bool timed_out = wrong && percent(random) < 30;
        const std::string note(kNoteOrder[random() % kNoteOrder.size()]);
        while (!seen.emplace(time, level, lesson, note, !wrong, timed_out).second) ++time;
        json answer = {{"level", level},    {"lesson", lesson},         {"note", note},
                       {"correct", !wrong}, {"timedOut", timed_out},    {"attempts", 1},
                       {"octaves", "1"},    {"responseTimeMs", nullptr}};
        if (percent(random) < 80) answer["responseTimeMs"] = 300 + random() % 5000;
        if (percent(random) < 80) answer["key"] = kKeys[random() % kKeys.size()];
        if (with_mode) answer["mode"] = kModes[static_cast<std::size_t>(level - 1)];
        history.push_back({time, std::move(answer)});
    }
    return history;
}

// The same records in a random order, except that those of one time keep their order: the only
// order the import reads from a file is that of answers given at the same time.
std::vector<TimedRecord> shuffled(std::vector<TimedRecord> records, std::mt19937& random) {
    std::map<std::int64_t, std::vector<json>> by_time;
    for (const auto& record : records) by_time[record.created_at].push_back(record.answer);
    std::ranges::shuffle(records, random);
    std::map<std::int64_t, std::size_t> taken;
    for (auto& record : records) {
        record.answer = by_time[record.created_at][taken[record.created_at]++];
    }
    return records;
}

std::string document(const std::vector<TimedRecord>& records) {
    json results = json::array();
    for (const auto& record : records) {
        json object = record.answer;
        object["createdAt"] = iso8601_utc(record.created_at);
        results.push_back(std::move(object));
    }
    return json{{"format", "pitchwell-results"}, {"version", 1}, {"results", results}}.dump();
}

class DerivedFigures : public ::testing::Test {
  protected:
    db::Connection db{":memory:"};
    int users = 0;

    void SetUp() override { store::bring_up_to_date(db); }

    std::int64_t new_user() {
        return store::create_account(db, "user" + std::to_string(++users), "hash", kNow).value();
    }

    // Each as POST /api/results stores it, at its time.
    void post(std::int64_t user, const std::vector<TimedRecord>& records) {
        for (const auto& record : records) {
            const auto checked = check_result(record.answer);
            ASSERT_TRUE(std::holds_alternative<ExerciseResult>(checked)) << record.answer.dump();
            const store::TimedAnswer answer{std::get<ExerciseResult>(checked), record.created_at};
            store::add_answers(db, user, {&answer, 1});
        }
    }

    void import(std::int64_t user, const std::vector<TimedRecord>& records) {
        const auto outcome = import_answers(db, user, document(records), kNow);
        ASSERT_TRUE(std::holds_alternative<ImportOutcome>(outcome));
        EXPECT_EQ(std::get<ImportOutcome>(outcome).added, std::ssize(records));
        EXPECT_EQ(std::get<ImportOutcome>(outcome).refused, 0);
    }

    std::vector<std::string> rows(const std::string& sql, std::int64_t user) {
        auto query = db.prepare(sql.c_str());
        query.bind(1, user);
        std::vector<std::string> found;
        while (query.step()) found.push_back(query.text(0));
        return found;
    }

    // Everything derived: the stored figures as stored, and what the report and the daily view
    // make of them (the answers' ids aside, which are each account's own).
    json figures(std::int64_t user, std::int64_t tz_offset) {
        json report = progress_report(store::load_progress(db, user));
        for (auto& entry : report["recent"]) entry.erase("id");
        return {
            {"levels",
             rows(
                 "SELECT level || ' ' || exercises || ' ' || errors || ' ' || response_time_sum || "
                 "' ' || response_time_count FROM level_stats WHERE user_id = ?1 ORDER BY level",
                 user)},
            {"lessons",
             rows("SELECT mode || ' ' || lesson || ' ' || exercises || ' ' || errors || ' ' || "
                  "response_time_sum || ' ' || response_time_count || ' ' || "
                  "coalesce(last_key, '-') || ' ' || coalesce(mastered_by, '-') FROM lesson_stats "
                  "WHERE user_id = ?1 ORDER BY mode, lesson",
                  user)},
            {"days", rows("SELECT day || ' ' || hex(figures) FROM day_stats WHERE user_id = ?1 "
                          "ORDER BY day",
                          user)},
            {"report", report},
            {"daily", json::parse(daily_figures(db, user, DailyQuery{366, tz_offset}, kNow))}};
    }
};

TEST_F(DerivedFigures, AreTheSameWhetherAnswersArePostedOrImported) {
    std::set<std::string> masteries;  // seen over all histories, so that every rule is exercised
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto history = random_history(random);
        const std::int64_t tz_offset = 15 * (static_cast<std::int64_t>(random() % 113) - 56);

        const std::int64_t posted = new_user();
        post(posted, history);
        const json expected = figures(posted, tz_offset);
        for (const auto& lesson : expected["lessons"]) {
            const std::string row = lesson;
            masteries.insert(row.substr(row.rfind(' ') + 1));
        }

        const std::int64_t imported = new_user();
        import(imported, history);
        EXPECT_EQ(figures(imported, tz_offset), expected) << "imported in one file";

        const std::int64_t shuffled_in = new_user();
        import(shuffled_in, shuffled(history, random));
        EXPECT_EQ(figures(shuffled_in, tz_offset), expected) << "imported in a shuffled file";

        // The earlier answers posted, the later ones imported after them.
        const auto split = static_cast<std::ptrdiff_t>(random() % (history.size() + 1));
        const std::int64_t in_parts = new_user();
        post(in_parts, {history.begin(), history.begin() + split});
        import(in_parts, shuffled({history.begin() + split, history.end()}, random));
        EXPECT_EQ(figures(in_parts, tz_offset), expected)
            << "the first " << split << " posted, the rest imported";
        if (HasFailure()) break;
    }
    EXPECT_EQ(masteries, (std::set<std::string>{"-", "0", "10", "15", "20"}));
}

}  // namespace
}  // namespace pitchwell::test
