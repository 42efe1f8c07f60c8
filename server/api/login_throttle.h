#pragma once
// Slows down password guessing: after 5 failed log-ins in a row for one user name, that name is
// refused for a cooling period that starts at 30 seconds and doubles with every further failure,
// up to 15 minutes. A successful log-in clears the name's record.
//
// Guesses under ever new names each cost a password hash too, so all names together may fail at
// most 30 times a minute; beyond that every log-in waits until the oldest of those failures is a
// minute old. That keeps the queue of hashes short, whoever floods it.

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
    static constexpr std::size_t kFailuresOfAllNames = 30;
    static constexpr std::chrono::seconds kFailuresWindow{60};

    // The name's turn, held from the check until the outcome is recorded: attempts for one name
    // are judged one at a time, so guesses sent together cannot all pass the check before the
    // first failure is counted. Names share a few locks; two that meet simply take turns.
    std::unique_lock<std::mutex> turn(std::string_view username);
    // How long the name must still wait (for its own failures or those of all names), or none
    // when it may try now.
    std::optional<std::chrono::seconds> refusal(std::string_view username, TimePoint now);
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
    std::unordered_map<std::string, Record> records_;  // by user name folded to ASCII lower case
    std::deque<TimePoint> latest_failures_;            // of all names, oldest first
};

}  // namespace pitchwell
