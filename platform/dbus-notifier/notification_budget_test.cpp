#include "platform/dbus-notifier/notification_budget.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using Verdict = NotificationBudget::Verdict;
using Clock = NotificationBudget::Clock;

// A burst, then one per refill; what is not yet finished counts against the queue.
TEST(NotificationBudget, AdmitsABurstThenOnePerRefillAndNoMoreThanTheQueueHolds) {
  NotificationBudget budget({.maxPending = 4, .burst = 3, .refill = 500ms});
  const Clock::time_point start{};
  struct Step {
    std::string name;
    Clock::duration at;
    int finishedBefore;
    Verdict verdict;
  };
  const std::vector<Step> steps{
      {"burst 1", 0ms, 0, Verdict::Admitted},
      {"burst 2", 0ms, 0, Verdict::Admitted},
      {"burst 3", 0ms, 0, Verdict::Admitted},
      {"burst spent", 10ms, 0, Verdict::TooFast},
      {"not yet refilled", 499ms, 0, Verdict::TooFast},
      {"one refilled", 500ms, 0, Verdict::Admitted},
      // Four are pending now, and tokens have come back: the queue decides.
      {"queue full", 3000ms, 0, Verdict::QueueFull},
      {"one answered", 3000ms, 1, Verdict::Admitted},
      {"full again", 3000ms, 0, Verdict::QueueFull},
      // Idle time does not bank more than a burst.
      {"after an hour, a burst", 3600s, 4, Verdict::Admitted},
      {"burst 2 after the hour", 3600s, 0, Verdict::Admitted},
      {"burst 3 after the hour", 3600s, 0, Verdict::Admitted},
      {"no fourth", 3600s, 0, Verdict::TooFast},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    for (int i = 0; i < step.finishedBefore; ++i) budget.finished();
    EXPECT_EQ(budget.admit(start + step.at), step.verdict);
  }
  EXPECT_EQ(budget.pending(), 3u);
}

// A flood writes one line, then one per ten seconds that counts what it did not write.
TEST(NotificationBudget, AFloodOfDropsWritesOneLineNowAndThen) {
  NotificationBudget budget({.maxPending = 32, .burst = 10, .refill = 500ms});
  const Clock::time_point start{};
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    if (auto line = budget.dropLine(Verdict::TooFast, start + i * 10ms)) lines.push_back(*line);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "a notification was dropped: notifications came faster than 10 at once and then one every 500 ms");
  const auto later = budget.dropLine(Verdict::QueueFull, start + 11s);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later,
            "a notification was dropped: 32 are already waiting for the notification server (99 earlier records not "
            "shown)");
}

}  // namespace
}  // namespace orvane::platform
