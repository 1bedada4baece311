#pragma once
// The main loop as seen from other threads. Shared with every web view port so that work
// posted after the shell has gone is refused rather than run against freed objects.

#include <functional>
#include <mutex>

namespace orvane::gtk {

class LoopState {
 public:
  // Queues `task` on the main thread's default context. Never runs it synchronously, even
  // when called on the main thread, so callers are not re-entered. False once ended.
  bool post(std::function<void()> task);

  // No task is accepted after this; tasks already queued may still run while the loop spins.
  void end();
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  bool ended_ = false;
};

}  // namespace orvane::gtk
