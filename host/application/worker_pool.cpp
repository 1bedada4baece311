#include "host/application/worker_pool.hpp"

#include <exception>

#include "base/log/log.hpp"

namespace orvane::host {

WorkerPool::WorkerPool(std::size_t threads, FaultSink onFault, std::size_t maxQueued)
    : size_(threads), onFault_(std::move(onFault)), maxQueued_(maxQueued) {}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::post(std::function<void()> task) {
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    if (refusing_ || stopping_) return false;
    if (threads_.empty())
      for (std::size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
    full = queue_.size() >= maxQueued_;
    if (!full) queue_.push_back(std::move(task));
  }
  if (full) {
    // Destroyed outside the lock: the responder it holds may answer, and that may post.
    task = nullptr;
    log::error("a task was refused: {} tasks are already waiting for a worker", maxQueued_);
    return false;
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::refuseNewWork() {
  std::lock_guard lock(mutex_);
  refusing_ = true;
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  // Dropped tasks are destroyed outside the lock: what they hold may post work of its own.
  dropped.clear();
  for (auto& t : threads) t.join();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_ || queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // One faulty task must not take the process, or the other tasks' answers, with it.
    try {
      task();
    } catch (const std::exception& e) {
      if (onFault_) onFault_(e.what());
    } catch (...) {
      if (onFault_) onFault_("unknown exception");
    }
  }
}

}  // namespace orvane::host
