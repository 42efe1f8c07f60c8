#pragma once
// SIGINT and SIGTERM, the signals that stop the server, are taken by one thread that waits for
// them (sigwait), never by a handler run in whichever thread the kernel picks: blocked in every
// thread, they cannot end the process half-way or wait unhandled in a thread that sleeps.

#include <atomic>
#include <functional>
#include <thread>

namespace pitchwell::http {

// Blocks SIGINT and SIGTERM in the calling thread; threads it starts later inherit the block.
// Called before the server's first thread is started and before it says it listens (from then on
// the signals wait, pending, for the waiter below).
void block_stop_signals();

// A thread that waits for SIGINT or SIGTERM and then calls `on_stop` once.
class StopSignalWaiter {
  public:
    explicit StopSignalWaiter(std::function<void()> on_stop);
    StopSignalWaiter(const StopSignalWaiter&) = delete;
    StopSignalWaiter& operator=(const StopSignalWaiter&) = delete;
    // A waiter still waiting is woken by a SIGTERM of its own, without calling `on_stop`.
    ~StopSignalWaiter();

  private:
    std::atomic<bool> leaving_{false};
    std::thread thread_;
};

}  // namespace pitchwell::http
