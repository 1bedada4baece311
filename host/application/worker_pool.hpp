#pragma once
// The asynchronous worker pool: threads are started on demand, the first time work is
// posted, and live until the pool is stopped (at the latest when it is destroyed).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::host {

class WorkerPool {
 public:
  // Told what a task threw; the thread that ran it goes on with the next task.
  using FaultSink = std::function<void(std::string_view what)>;

  // Tasks waiting for a thread, at most; pages' commands arrive on the main loop faster than
  // any worker can answer them, and the queue must not grow without end.
  static constexpr std::size_t kMaxQueued = 256;

  explicit WorkerPool(std::size_t threads = 4, FaultSink onFault = {}, std::size_t maxQueued = kMaxQueued);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Queues `task`. False, and the task is dropped, once the pool has been stopped or while
  // `maxQueued` tasks wait; never waits itself, since the main loop posts. A dropped task is
  // destroyed before post returns, so a command's responder it held answers the page with
  // "the request was not answered" as soon as the call's last copy goes. A full queue writes
  // a line to standard error (a few at most).
  bool post(std::function<void()> task);

  // Refuses new work from now on; queued and running tasks go on.
  void refuseNewWork();

  // Refuses new work, drops the tasks that have not started and waits for the running ones
  // to return. Whoever calls it must first make long tasks return (cancel their transfers).
  void stop();

 private:
  void loop();

  std::size_t size_;
  FaultSink onFault_;
  std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool refusing_ = false;
  bool stopping_ = false;
};

}  // namespace orvane::host
