/*
 * Runs posted tasks on threads that share one queue under a mutex; tasks posted once stopping has
 * begun are dropped.
 */
#include "src/host/worker_pool.hpp"

namespace orvane::host {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (threads_.empty())
      for (std::size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end a thread: tasks already queued still run first.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked, so a task may itself call post.
    task();
  }
}

}  // namespace orvane::host
