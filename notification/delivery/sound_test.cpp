/*
 * Counts which generated names near the looping families' limits are classed as looping.
 */
#include "notification/delivery/sound.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::notification {
namespace {

TEST(NotificationSound, ExactlyTwentyLoopingNames) {
  int looping = 0;
  for (std::string family : {"Alarm", "Call"})
    for (int n = 0; n <= 12; ++n) {
      // Zero gives the bare name; 1, 11 and 12 must not count, leaving ten per family.
      std::string name = n == 0 ? family : family + std::to_string(n);
      if (soundFor(name).kind == NotificationSound::Kind::Looping) ++looping;
    }
  EXPECT_EQ(looping, 20);
}

}  // namespace
}  // namespace orvane::notification
