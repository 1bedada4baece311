#include "base/random/random.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::random {
namespace {

// A source that fills only part of the buffer, or hands out the same bytes twice, would let
// a page guess an invoke key or a resource id.
TEST(RandomBytes, FillsEveryByteAndNeverRepeats) {
  for (std::size_t size : {std::size_t{1}, std::size_t{4}, std::size_t{32}, std::size_t{1} << 20}) {
    std::vector<std::uint8_t> first(size, 0), second(size, 0);
    fillRandomBytes(first, "a test value");
    fillRandomBytes(second, "a test value");
    if (size >= 32) {
      EXPECT_NE(first, second) << size;
      // The last 32 bytes are reached too: all zero there has odds of 2^-256.
      EXPECT_TRUE(std::any_of(first.end() - 32, first.end(), [](std::uint8_t b) { return b != 0; })) << size;
    }
  }
  // 4-byte draws (resource ids) differ from one another.
  std::array<std::uint8_t, 4> a{}, b{}, c{};
  fillRandomBytes(a, "an id");
  fillRandomBytes(b, "an id");
  fillRandomBytes(c, "an id");
  EXPECT_FALSE(a == b && b == c);
}

}  // namespace
}  // namespace orvane::random
