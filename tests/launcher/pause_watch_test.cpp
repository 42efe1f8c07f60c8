/*
 * Tests the watch that reports when the user has stopped giving input for a set time. Time points
 * are handed in by the caller, so a case covering a minute runs without waiting. Input starts or
 * restarts the quiet time; the first look at or after its end reports the pause, and later looks
 * stay false until there is new input.
 */
#include "shell/pause_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using pitchwell::shell::PauseWatch;
using namespace std::chrono_literals;

// A run of inputs and looks, in milliseconds from a start; each look says whether it saw a pause.
struct Step {
    enum { Input, Look } what;
    int at_ms;
    bool paused = false;
};

TEST(PauseWatch, ReportsEachPauseOnceAndOnlyAfterInput) {
    // The quiet time is 5000 ms and its end is included: after input at 0, a look at 4999 sees
    // nothing and one at 5000 sees the pause. Input at 4000 moves the end to 9000.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"an untouched window has no pause", {{Step::Look, 0}, {Step::Look, 60000}}},
        {"a pause is seen once the quiet time is over, and once",
         {{Step::Input, 0},
          {Step::Look, 4999},
          {Step::Look, 5000, true},
          {Step::Look, 6000},
          {Step::Look, 60000}}},
        {"input during the quiet time starts it again",
         {{Step::Input, 0},
          {Step::Input, 4000},
          {Step::Look, 5000},
          {Step::Look, 8999},
          {Step::Look, 9000, true}}},
        {"every pause after new input is seen",
         {{Step::Input, 0},
          {Step::Look, 5500, true},
          {Step::Input, 7000},
          {Step::Look, 11000},
          {Step::Look, 12000, true},
          {Step::Look, 20000}}},
    };
    // The clock's zero point. Cases with input at 0 therefore also show that a zero time counts as
    // real input and not as "no input yet".
    const PauseWatch::Clock::time_point start{};
    for (const auto& c : cases) {
        // A fresh watch for each case, since it remembers earlier input and whether the pause was
        // reported.
        PauseWatch watch(5s);
        for (const Step& step : c.steps) {
            const auto at = start + std::chrono::milliseconds(step.at_ms);
            if (step.what == Step::Input) {
                watch.input(at);
            } else {
                EXPECT_EQ(watch.paused(at), step.paused) << c.name << ", look at " << step.at_ms;
            }
        }
    }
}

}  // namespace
