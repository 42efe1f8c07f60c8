/*
 * Limits repeated log lines and retries by state that each object keeps between calls. The caller
 * writes a line when occurred() returns one, and otherwise waits until due() and calls flush().
 */
#include "pacing.h"

#include <algorithm>

namespace pitchwell::http {

RepeatedProblem::RepeatedProblem(std::string line, std::chrono::seconds interval)
    : line_(std::move(line)), interval_(interval) {}

std::optional<std::string> RepeatedProblem::occurred(SteadyTime now) {
    if (last_written_ && now < *last_written_ + interval_) {
        ++counted_;
        return std::nullopt;
    }
    // Occurrences held back and not flushed in time are still in counted_, so this one joins them
    // in a counted line.
    ++counted_;
    std::string line = counted_ == 1 ? line_ : counted_line(now);
    counted_ = 0;
    last_written_ = now;
    return line;
}

std::optional<SteadyTime> RepeatedProblem::due() const {
    if (counted_ == 0 || !last_written_) return std::nullopt;
    return *last_written_ + interval_;
}

std::optional<std::string> RepeatedProblem::flush(SteadyTime now) {
    const auto when = due();
    if (!when || now < *when) return std::nullopt;
    std::string line = counted_line(now);
    counted_ = 0;
    last_written_ = now;
    return line;
}

std::string RepeatedProblem::counted_line(SteadyTime now) const {
    // Rounded up and at least 1, so 10.2 s reads as 11 s. Both callers have made sure that
    // last_written_ is set.
    const auto seconds = std::max<std::int64_t>(
        1, std::chrono::ceil<std::chrono::seconds>(now - *last_written_).count());
    return line_ + " (" + std::to_string(counted_) + " times in the last " +
           std::to_string(seconds) + " s)";
}

Backoff::Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : first_(first), longest_(longest), next_(first) {}

std::chrono::milliseconds Backoff::failed() {
    ++failures_;
    const auto pause = next_;
    // With 10 ms first and 50 ms longest, the pauses are 10, 20, 40, 50, 50.
    next_ = std::min(next_ * 2, longest_);
    return pause;
}

std::uint64_t Backoff::succeeded() {
    const auto failures = failures_;
    failures_ = 0;
    next_ = first_;
    return failures;
}

}  // namespace pitchwell::http
