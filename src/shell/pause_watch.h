#pragma once
// When the user has paused: the window has had no input for a while since the last pause was
// reported. Pure logic, timed by the caller.

#include <chrono>

namespace pitchwell::shell {

class PauseWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit PauseWatch(Clock::duration quiet) : quiet_(quiet) {}

    // A key, a click, a scroll or a touch at `at`.
    void input(Clock::time_point at) {
        last_input_ = at;
        pending_ = true;
    }

    // True once for each pause: when `now` is `quiet` or more after the last input, and there was
    // input since the previous true. A window nobody touched has no pause to report.
    bool paused(Clock::time_point now) {
        if (!pending_ || now - last_input_ < quiet_) return false;
        pending_ = false;
        return true;
    }

  private:
    Clock::duration quiet_;
    Clock::time_point last_input_{};
    bool pending_ = false;
};

}  // namespace pitchwell::shell
