/*
 * Collects bytes into blocks on the caller's thread and passes them through a bounded queue to a
 * consumer on a second thread. The mutex guards queued_, spare_ and ending_; current_ and
 * finished_ are touched by the calling side alone, so append and finish must not run at the same
 * time.
 */
#include "updater/plugin/background_feed.hpp"

#include <algorithm>
#include <utility>

namespace orvane::updater {

BackgroundFeed::BackgroundFeed(Consumer consumer, std::size_t blockSize, std::size_t maxQueued)
    : consumer_(std::move(consumer)),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      maxQueued_(std::max<std::size_t>(maxQueued, 1)) {
  current_.reserve(blockSize_);
  thread_ = std::thread([this] { run(); });
}

BackgroundFeed::~BackgroundFeed() { finish(); }

void BackgroundFeed::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t room = blockSize_ - current_.size();
    const std::size_t n = std::min(room, bytes.size());
    current_.insert(current_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (current_.size() == blockSize_) handOn();
  }
}

void BackgroundFeed::handOn() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.size() < maxQueued_; });
  queued_.push_back(std::move(current_));
  if (!spare_.empty()) {
    current_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    current_ = {};
    current_.reserve(blockSize_);
  }
  // A spare block still holds the bytes of its last use; clearing drops them and keeps the
  // capacity.
  current_.clear();
  changed_.notify_all();
}

void BackgroundFeed::finish() {
  if (finished_) return;
  finished_ = true;
  if (!current_.empty()) handOn();
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundFeed::run() {
  for (;;) {
    std::vector<std::uint8_t> block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queued_.empty() || ending_; });
      // Reached with an empty queue just when ending_ is set, so blocks queued before the end are
      // still consumed.
      if (queued_.empty()) return;
      block = std::move(queued_.front());
      queued_.pop_front();
      changed_.notify_all();
    }
    // Runs without the lock, so append can queue further blocks during slow work.
    consumer_(block);
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(block));
  }
}

}  // namespace orvane::updater
