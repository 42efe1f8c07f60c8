#pragma once
// The asynchronous task runtime: each task runs on a worker thread of its own; the runtime waits
// for its tasks when it is destroyed, so none outlives the application.

#include <functional>
#include <thread>
#include <vector>

namespace pitchwell::shell {

class Runtime {
  public:
    void spawn(std::function<void()> task) { tasks_.emplace_back(std::move(task)); }

  private:
    std::vector<std::jthread> tasks_;
};

}  // namespace pitchwell::shell
