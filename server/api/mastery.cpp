/*
 * Decides when a lesson is mastered and which percentage it shows, in integer arithmetic
 * throughout. earned_mastery judges one state of the figures; MasteryFold applies it answer by
 * answer and keeps the first result. That result then tells latest_answers_needed and
 * success_percentage_of_lesson whether the lifetime or a recent window counts.
 */
#include "mastery.h"

#include <algorithm>

namespace pitchwell {

namespace {

// 95 % or better, compared exactly rather than after rounding (94.5 % is not enough).
bool lifetime_rate_at_least_95(const Tally& tally) {
    // 19 right of 20 passes (1900 >= 1900), 189 of 200 does not (18900 < 19000). No answers at all
    // would pass, so earned_mastery tests the minimum first.
    return (tally.exercises - tally.errors) * 100 >= 95 * tally.exercises;
}

std::int64_t size_of(MasteredBy window) { return static_cast<std::int64_t>(window); }

std::int64_t errors_in_latest(const std::vector<bool>& latest_errors, std::size_t count) {
    const auto end = static_cast<std::ptrdiff_t>(std::min(count, latest_errors.size()));
    return std::count(latest_errors.begin(), latest_errors.begin() + end, true);
}

}  // namespace

std::int64_t percentage(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    // Adds a half before the division cuts off: 1 of 8 is 12.5 %, and (200 + 8) / 16 gives 13.
    return (200 * part + whole) / (2 * whole);
}

std::int64_t success_percentage(const Tally& tally) {
    return percentage(tally.exercises - tally.errors, tally.exercises);
}

std::optional<std::int64_t> average_response_ms(const Tally& tally) {
    if (tally.response_time_count <= 0) return std::nullopt;
    return (2 * tally.response_time_sum + tally.response_time_count) /
           (2 * tally.response_time_count);
}

std::optional<MasteredBy> earned_mastery(const Tally& lifetime,
                                         const std::vector<bool>& latest_errors) {
    if (lifetime.exercises >= kMinLifetimeExercises && lifetime_rate_at_least_95(lifetime)) {
        return MasteredBy::Lifetime;
    }
    for (const auto& run : kRecentRuns) {
        const auto size = static_cast<std::size_t>(size_of(run.window));
        // A window counts only when full. With one error among the latest 10, Last10 fails, but 15
        // answers holding just that error earn Last15.
        if (latest_errors.size() >= size &&
            errors_in_latest(latest_errors, size) <= run.max_errors) {
            return run.window;
        }
    }
    return std::nullopt;
}

// The response times are left at zero because no mastery rule reads them.
MasteryFold::MasteryFold(const Tally& lifetime, const std::vector<bool>& latest_errors)
    : lifetime_{lifetime.exercises, lifetime.errors, 0, 0},
      latest_(latest_errors.begin(),
              latest_errors.begin() +
                  static_cast<std::ptrdiff_t>(std::min(latest_errors.size(), kLongestRun))) {}

void MasteryFold::add(bool error) {
    // Later errors cannot take a mastery back.
    if (mastered_) return;
    ++lifetime_.exercises;
    lifetime_.errors += error ? 1 : 0;
    latest_.push_front(error);
    if (latest_.size() > kLongestRun) latest_.pop_back();
    // Below ten answers no rule can hold, as the shortest run is ten too, so the copy is spared.
    if (lifetime_.exercises >= kMinLifetimeExercises) {
        mastered_ = earned_mastery(lifetime_, std::vector<bool>(latest_.begin(), latest_.end()));
    }
}

std::size_t latest_answers_needed(const Tally& lifetime, std::optional<MasteredBy> mastered) {
    if (!mastered || *mastered == MasteredBy::Lifetime || lifetime_rate_at_least_95(lifetime)) {
        return 0;
    }
    return static_cast<std::size_t>(size_of(*mastered));
}

// With 10 errors in 40 answers, a lesson mastered by Last10 that has since had one error in its
// latest 10 shows 90, not 75. If no latest answers are given, the lifetime rate is shown.
std::int64_t success_percentage_of_lesson(const Tally& lifetime, std::optional<MasteredBy> mastered,
                                          const std::vector<bool>& latest_errors) {
    const std::size_t window = latest_answers_needed(lifetime, mastered);
    if (window == 0 || latest_errors.empty()) return success_percentage(lifetime);
    const std::size_t seen = std::min(window, latest_errors.size());
    const auto errors = errors_in_latest(latest_errors, seen);
    return percentage(static_cast<std::int64_t>(seen) - errors, static_cast<std::int64_t>(seen));
}

}  // namespace pitchwell
