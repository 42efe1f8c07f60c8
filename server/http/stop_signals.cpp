#include "stop_signals.h"

#include <pthread.h>

#include <csignal>
#include <utility>

namespace pitchwell::http {

namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void block_stop_signals() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignalWaiter::StopSignalWaiter(std::function<void()> on_stop)
    : thread_([this, on_stop = std::move(on_stop)] {
          const sigset_t set = stop_signals();
          int signal = 0;
          while (sigwait(&set, &signal) != 0) {
          }
          if (!leaving_) on_stop();
      }) {}

StopSignalWaiter::~StopSignalWaiter() {
    leaving_ = true;
    // Aimed at the waiter alone, which takes it with sigwait (it ends no thread); a waiter that
    // has already taken a signal has ended, and this finds no thread.
    // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread,cert-pos44-c): taken, not delivered
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

}  // namespace pitchwell::http
