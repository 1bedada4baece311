#pragma once
// The main loop as seen from other threads. Shared with every web view port so that work
// posted after the shell has gone is refused rather than run against freed objects.

#include <cstdint>
#include <functional>
#include <mutex>

namespace orvane::gtk {

class LoopState {
 public:
  // Queues `task` on the main thread's default context. Never runs it synchronously, even
  // when called on the main thread, so callers are not re-entered. False once ended.
  // `sequence`, when given, receives the task's number in the order of everything posted.
  bool post(std::function<void()> task, std::uint64_t* sequence = nullptr);

  // The number of the task posted last (0 before the first). Work that merges into a task
  // already queued checks it to know that nothing was queued after that task.
  std::uint64_t lastPosted() const;

  // No task is accepted after this; tasks already queued may still run while the loop spins.
  void end();
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  bool ended_ = false;
  std::uint64_t posted_ = 0;
};

}  // namespace orvane::gtk
