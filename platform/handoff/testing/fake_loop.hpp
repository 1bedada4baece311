#pragma once
// A main loop for tests: tasks are posted from any thread and run by whichever thread calls
// runAll, which plays the main thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/handoff/main_loop.hpp"

namespace orvane::handoff::testing {

class FakeLoop final : public MainLoop {
 public:
  bool post(std::function<void()> task, std::uint64_t* sequence = nullptr) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    ++posted_;
    if (sequence) *sequence = posted_;
    tasks_.push_back(std::move(task));
    return true;
  }

  std::uint64_t lastPosted() const override {
    std::lock_guard lock(mutex_);
    return posted_;
  }

  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }

  // Runs queued tasks on the calling thread, in order, until none is left (tasks they post
  // included); returns how many ran. Each task is run and destroyed outside the lock, as a
  // real loop would, so tasks may post.
  std::size_t runAll() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::uint64_t posted_ = 0;
  bool ended_ = false;
};

}  // namespace orvane::handoff::testing
