#pragma once
// Slows down password guessing: after 5 failed log-ins in a row for one user name, that name is
// refused for a cooling period that starts at 30 seconds and doubles with every further failure,
// up to 15 minutes. A successful log-in clears the name's record.

#include <array>
#include <chrono>
#include <cstdint>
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

    // The name's turn, held from the check until the outcome is recorded: attempts for one name
    // are judged one at a time, so guesses sent together cannot all pass the check before the
    // first failure is counted. Names share a few locks; two that meet simply take turns.
    std::unique_lock<std::mutex> turn(std::string_view username);
    // How long the name must still wait, or none when it may try now.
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
};

}  // namespace pitchwell
