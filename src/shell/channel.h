#pragma once
// A channel that holds one value at a time: a sender waits until the receiver has taken the last
// value, so a slow receiver holds back the producer instead of letting a queue grow without bound.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace pitchwell::shell {

template <class T>
class Channel {
  public:
    // Waits while a value is pending; returns false (dropping the value) once the channel is
    // closed.
    bool send(T value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !slot_ || closed_; });
        if (closed_) return false;
        slot_.emplace(std::move(value));
        changed_.notify_all();
        return true;
    }

    // Waits for the next value; empty once the channel is closed and drained.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot_ || closed_; });
        std::optional<T> value = std::move(slot_);
        slot_.reset();
        changed_.notify_all();
        return value;
    }

    // recv() that gives up at `deadline`: empty then too, with the channel left as it was.
    std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return slot_ || closed_; })) return {};
        std::optional<T> value = std::move(slot_);
        slot_.reset();
        changed_.notify_all();
        return value;
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> slot_;
    bool closed_ = false;
};

}  // namespace pitchwell::shell
