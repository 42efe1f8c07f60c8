#pragma once
// Slows down password guessing: after 5 failed log-ins in a row for one user name, that name is
// refused for a cooling period that starts at 30 seconds and doubles with every further failure,
// up to 15 minutes. A successful log-in clears the name's record.
//
// Guesses under ever new names each cost a password hash too. All log-ins together start at most
// 30 hashes a minute at once; beyond that they take turns, in the order they come, one every 2
// seconds (30 a minute) for as long as that rate lasts. A log-in is slowed by the others, never
// refused for their failures: only a name's own failures refuse it. The queue of hashes stays
// short whoever floods it, and so does the wait of a user who logs in during a flood that is no
// faster than the pace.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pitchwell {

class LoginThrottle {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::seconds kFirstCooling{30};
    static constexpr std::chrono::seconds kLongestCooling{15 * 60};
    static constexpr std::size_t kHashesAtOnce = 30;
    static constexpr std::chrono::seconds kHashesWindow{60};
    static constexpr auto kPace = std::chrono::milliseconds(kHashesWindow) / kHashesAtOnce;

    // The name's turn, held from the check until the outcome is recorded: attempts for one name
    // are judged one at a time, so guesses sent together cannot all pass the check before the
    // first failure is counted. Names share a few locks; two that meet simply take turns.
    std::unique_lock<std::mutex> turn(std::string_view username);
    // How long the name must still wait for its own failures, or none when it may try now.
    std::optional<std::chrono::seconds> refusal(std::string_view username, TimePoint now);
    // When a log-in let through may start its hash: now, or when its turn comes while log-ins
    // outrun the pace. Counts the hash as started then.
    TimePoint hash_start(TimePoint now);
    void failed(std::string_view username, TimePoint now);
    void succeeded(std::string_view username);

  private:
    struct Record {
        std::int64_t failures = 0;
        TimePoint last_failure;
        TimePoint refused_until;
    };
    void forget_stale(TimePoint now);

    std::array<std::mutex, 16> turns_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;  // by name_key (user_names.h)
    std::deque<TimePoint> latest_hashes_;              // of all names, oldest first
    TimePoint next_turn_;  // the earliest start of the next log-in that takes turns
};

}  // namespace pitchwell
