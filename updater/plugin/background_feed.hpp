#pragma once

// Hands a stream of bytes, in order, to a consumer running on a thread of its own, so that
// slow work over a package (hashing it) overlaps its arrival instead of following it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace orvane::updater {

class BackgroundFeed {
 public:
  using Consumer = std::function<void(std::span<const std::uint8_t>)>;

  // Bytes travel in blocks of `blockSize`; at most `maxQueued` full blocks wait for the
  // consumer, after which append waits for it. Blocks are reused, never freed and
  // allocated again, so the memory used stays at about (maxQueued + 2) blocks.
  explicit BackgroundFeed(Consumer consumer, std::size_t blockSize = std::size_t{1} << 20, std::size_t maxQueued = 8);
  BackgroundFeed(const BackgroundFeed&) = delete;
  BackgroundFeed& operator=(const BackgroundFeed&) = delete;
  // Finishes when finish was not called.
  ~BackgroundFeed();

  void append(std::span<const std::uint8_t> bytes);
  // Hands on what is left and returns once the consumer has seen every byte.
  void finish();

 private:
  void run();
  void handOn();

  Consumer consumer_;
  const std::size_t blockSize_;
  const std::size_t maxQueued_;
  std::vector<std::uint8_t> current_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queued_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool ending_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace orvane::updater
