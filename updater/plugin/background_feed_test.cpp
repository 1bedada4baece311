/*
 * Feeds known bytes through a BackgroundFeed and compares what the consumer collected, once with
 * an explicit finish and once with the destructor doing that work.
 */
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "updater/plugin/background_feed.hpp"

namespace orvane::updater {
namespace {

struct FeedCase {
  const char* name;
  std::size_t blockSize;
  std::size_t maxQueued;
  std::vector<std::size_t> pieces;
};

// Whatever the piece sizes against the block size, and however short the queue (one block
// makes every append wait for the consumer), the consumer sees every byte once, in order,
// on a thread other than the caller's.
TEST(BackgroundFeed, ConsumerSeesEveryByteInOrderOnItsOwnThread) {
  // The sizes reach different paths: 29, 1 and 17 make 47 bytes, five full blocks of 8 and a rest
  // of 7 that finish must hand on; 500 pieces of 37 make 18500 bytes, 289 blocks of 64 and a rest
  // of 4.
  const FeedCase cases[] = {
      {"nothing", 8, 2, {}},
      {"pieces smaller than a block", 8, 2, {3, 3, 3, 3, 1}},
      {"pieces exactly a block", 8, 2, {8, 8, 8}},
      {"pieces spanning several blocks", 8, 1, {29, 1, 17}},
      {"a long stream through a one-block queue", 64, 1, std::vector<std::size_t>(500, 37)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> sent;
    // The value depends on both piece and position, so swapped or repeated pieces would show in
    // the comparison.
    for (std::size_t i = 0; i < c.pieces.size(); ++i)
      for (std::size_t j = 0; j < c.pieces[i]; ++j) sent.push_back(static_cast<std::uint8_t>(i * 13 + j));

    std::vector<std::uint8_t> seen;
    std::vector<std::thread::id> threads;
    std::mutex mutex;
    {
      BackgroundFeed feed(
          [&](std::span<const std::uint8_t> block) {
            EXPECT_LE(block.size(), c.blockSize);
            std::lock_guard lock(mutex);
            seen.insert(seen.end(), block.begin(), block.end());
            threads.push_back(std::this_thread::get_id());
          },
          c.blockSize, c.maxQueued);
      std::size_t offset = 0;
      for (std::size_t size : c.pieces) {
        feed.append(std::span(sent).subspan(offset, size));
        offset += size;
      }
      // Has to come before the comparison, since until it returns the consumer may still be adding
      // to `seen`.
      feed.finish();
      std::lock_guard lock(mutex);
      EXPECT_EQ(seen, sent);
    }
    // In the case without pieces the consumer is not called, so this loop has nothing to check.
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(BackgroundFeed, EndingWithoutFinishStillHandsOnEverything) {
  std::string seen;
  {
    // The text is 30 bytes, so with blocks of 4 the last 2 reach the consumer through the
    // destructor alone. `seen` is declared outside the scope because the consumer writes to it
    // until the feed is gone.
    BackgroundFeed feed([&](std::span<const std::uint8_t> block) { seen.append(block.begin(), block.end()); }, 4, 1);
    const std::string text = "left behind by an early return";
    feed.append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  EXPECT_EQ(seen, "left behind by an early return");
}

}  // namespace
}  // namespace orvane::updater
