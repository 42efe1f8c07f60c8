/*
 * Keeps failure counts per user name and the latest hash starts of all names, and turns them into
 * waits. A log-in holds its name's turn while it asks refusal, then hash_start, and reports failed
 * or succeeded. The turn locks order attempts for a name, while mutex_ guards the shared tables
 * and is held just within each call.
 */
#include "login_throttle.h"

#include <algorithm>
#include <functional>

#include "user_names.h"

namespace pitchwell {

namespace {

// Names guessed at random must not grow the table without bound.
constexpr std::size_t kRecordsKeptBeforePruning = 10'000;

}  // namespace

std::unique_lock<std::mutex> LoginThrottle::turn(std::string_view username) {
    return std::unique_lock(turns_[std::hash<std::string>{}(name_key(username)) % turns_.size()]);
}

std::optional<std::chrono::seconds> LoginThrottle::refusal(std::string_view username,
                                                           TimePoint now) {
    std::lock_guard lock(mutex_);
    TimePoint until = now;
    if (const auto found = records_.find(name_key(username)); found != records_.end()) {
        until = std::max(until, found->second.refused_until);
    }
    if (until <= now) return std::nullopt;
    // Rounded up, so "wait 0 seconds" is never said.
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

LoginThrottle::TimePoint LoginThrottle::hash_start(TimePoint now) {
    std::lock_guard lock(mutex_);
    // True when the last 30 starts all lie within 60 seconds before now, or still ahead of it.
    const bool outrun =
        latest_hashes_.size() >= kHashesAtOnce && latest_hashes_.front() + kHashesWindow > now;
    TimePoint start = now;
    if (outrun) {
        // If next_turn_ is 4 seconds ahead, this log-in starts in 4 seconds and the next in 6.
        start = std::max(now, next_turn_);
        next_turn_ = start + kPace;
    }
    latest_hashes_.push_back(start);
    if (latest_hashes_.size() > kHashesAtOnce) latest_hashes_.pop_front();
    return start;
}

void LoginThrottle::failed(std::string_view username, TimePoint now) {
    std::lock_guard lock(mutex_);
    // Pruned before the record is looked up, since erasing could leave the reference below
    // dangling.
    if (records_.size() >= kRecordsKeptBeforePruning) forget_stale(now);
    Record& record = records_[name_key(username)];
    ++record.failures;
    record.last_failure = now;
    if (record.failures >= kFreeFailures) {
        // The fifth failure gives 30 seconds, the sixth 60, and the tenth 960, cut to 900. The
        // bound of 16 keeps the shift and the product from overflowing.
        const auto doublings = std::min<std::int64_t>(record.failures - kFreeFailures, 16);
        const auto cooling = std::min(kFirstCooling * (std::int64_t{1} << doublings),
                                      std::chrono::seconds(kLongestCooling));
        record.refused_until = now + cooling;
    }
}

void LoginThrottle::succeeded(std::string_view username) {
    std::lock_guard lock(mutex_);
    records_.erase(name_key(username));
}

// The caller must hold mutex_. A name still cooling is kept, as is one whose last failure is at
// most 15 minutes old.
void LoginThrottle::forget_stale(TimePoint now) {
    std::erase_if(records_, [now](const auto& entry) {
        const Record& record = entry.second;
        return record.refused_until <= now && now - record.last_failure > kLongestCooling;
    });
}

}  // namespace pitchwell
