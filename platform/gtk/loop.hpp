#pragma once
// The main loop as seen from other threads. Shared with every web view port so that work
// posted after the shell has gone is refused rather than run against freed objects.

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/handoff/main_loop.hpp"

namespace orvane::gtk {

class LoopState final : public handoff::MainLoop {
 public:
  // Queues `task` on the main thread's default context (handoff::MainLoop::post).
  bool post(std::function<void()> task, std::uint64_t* sequence = nullptr) override;
  std::uint64_t lastPosted() const override;

  // No task is accepted after this; tasks already queued may still run while the loop spins.
  void end();
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  bool ended_ = false;
  std::uint64_t posted_ = 0;
};

}  // namespace orvane::gtk
