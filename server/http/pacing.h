#pragma once
// Keeping a flood of failures from turning into a flood of work or of log lines. Pure: the time
// is given by the caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pitchwell::http {

using SteadyTime = std::chrono::steady_clock::time_point;

// A problem that can happen thousands of times a second (a refused connection) is written at most
// once per interval: its first time at once, the later ones counted and written as one line when
// the interval has passed.
class RepeatedProblem {
  public:
    RepeatedProblem(std::string line, std::chrono::seconds interval);

    // The line to write for this occurrence, if one is due now.
    std::optional<std::string> occurred(SteadyTime now);
    // When the occurrences counted since the last line are to be written; none when there are
    // none.
    std::optional<SteadyTime> due() const;
    // Their line, once due.
    std::optional<std::string> flush(SteadyTime now);

  private:
    std::string counted_line(SteadyTime now) const;

    std::string line_;
    std::chrono::seconds interval_;
    std::optional<SteadyTime> last_written_;
    std::uint64_t counted_ = 0;
};

// The pause before trying again after a failure that repeats while its cause lasts (accept()
// with no file descriptor left): short at first, doubling up to a cap, back to the start after a
// success.
class Backoff {
  public:
    Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // The pause after another failure.
    std::chrono::milliseconds failed();
    // Ends the episode; gives how many failures it had.
    std::uint64_t succeeded();
    bool failing() const { return failures_ > 0; }

  private:
    std::chrono::milliseconds first_, longest_, next_;
    std::uint64_t failures_ = 0;
};

}  // namespace pitchwell::http
