#pragma once
// The main loop as other threads see it. Everything that touches a web view runs there, so
// work from the worker pools is posted to it; the platform implements this over its loop.

#include <cstdint>
#include <functional>

namespace orvane::handoff {

class MainLoop {
 public:
  virtual ~MainLoop() = default;

  // Queues `task` to run on the main thread, after everything queued before it, and never
  // synchronously, even when called on the main thread, so callers are not re-entered.
  // False once the loop has ended: the task is then destroyed unrun on the calling thread.
  // `sequence`, when given, receives the task's number in the order of everything posted,
  // before any other thread can post again.
  virtual bool post(std::function<void()> task, std::uint64_t* sequence = nullptr) = 0;

  // The number of the task posted last (0 before the first). Work that merges into a task
  // already queued checks it to know that nothing was queued after that task.
  virtual std::uint64_t lastPosted() const = 0;
};

}  // namespace orvane::handoff
