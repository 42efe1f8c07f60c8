#pragma once
// The lesson figures: when a lesson counts as mastered and which success rate it shows.
// An answer is an error when it was not correct (time-outs included).

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "records.h"

namespace pitchwell {

// How a lesson was mastered: by its lifetime rate, or by a run of its latest answers of this size.
enum class MasteredBy : std::int64_t { Lifetime = 0, Last10 = 10, Last15 = 15, Last20 = 20 };

struct RecentRun {
    MasteredBy window;
    std::int64_t max_errors;
};
// Checked in this order; the first that holds is the one that earned the mastery.
inline constexpr std::array<RecentRun, 3> kRecentRuns = {
    {{MasteredBy::Last10, 0}, {MasteredBy::Last15, 1}, {MasteredBy::Last20, 2}}};
// The most latest answers any rule looks at.
inline constexpr std::size_t kLongestRun = 20;
// A lifetime rate needs this many answers, so one lucky answer does not unlock the next lesson.
inline constexpr std::int64_t kMinLifetimeExercises = 10;

// Whole percent, halves rounded up; 0 of nothing.
std::int64_t percentage(std::int64_t part, std::int64_t whole);
std::int64_t success_percentage(const Tally& tally);
// Mean of the recorded response times, halves rounded up; none when nothing was timed.
std::optional<std::int64_t> average_response_ms(const Tally& tally);

// Whether the answers so far master the lesson: `lifetime` counts them all, `latest_errors` holds
// the latest of them, newest first (at most kLongestRun are looked at).
std::optional<MasteredBy> earned_mastery(const Tally& lifetime,
                                         const std::vector<bool>& latest_errors);

// A lesson's mastery, folded over its answers in time order: each answer is judged by the lesson's
// figures up to and including it, and the first that earns the mastery decides it for good.
class MasteryFold {
  public:
    // Goes on after answers that earned nothing: `lifetime` counts them, `latest_errors` holds
    // the latest of them, newest first (only kLongestRun are kept).
    MasteryFold(const Tally& lifetime, const std::vector<bool>& latest_errors);

    void add(bool error);
    std::optional<MasteredBy> mastered() const { return mastered_; }

  private:
    Tally lifetime_;
    std::deque<bool> latest_;  // newest first
    std::optional<MasteredBy> mastered_;
};

// How many latest answers success_percentage_of_lesson needs to see (0: none).
std::size_t latest_answers_needed(const Tally& lifetime, std::optional<MasteredBy> mastered);

// The lifetime rate, except for a lesson mastered by a recent run whose lifetime rate is still
// below 95 %: then the rate over its latest answers in a window of the size that earned it.
std::int64_t success_percentage_of_lesson(const Tally& lifetime, std::optional<MasteredBy> mastered,
                                          const std::vector<bool>& latest_errors);

}  // namespace pitchwell
