#include "platform/gtk/retry_schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orvane::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = RetrySchedule::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1h;

// Fails `count` times in a row, each attempt starting when the one before was planned and
// failing 1 s later; returns each wait between a failure and the attempt planned after it.
std::vector<Clock::duration> waitsOf(RetrySchedule& schedule, int count, Clock::time_point& now) {
  std::vector<Clock::duration> waits;
  for (int i = 0; i < count; ++i) {
    schedule.attemptStarted(now);
    now += 1s;
    const auto planned = schedule.failedTransiently(now);
    waits.push_back(planned - now);
    now = planned;
  }
  return waits;
}

TEST(RetrySchedule, WaitsDoubleFromTwoSecondsAndStayAtAMinute) {
  RetrySchedule schedule;
  auto now = t0;
  const std::vector<Clock::duration> expected{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  EXPECT_EQ(waitsOf(schedule, 8, now), expected);
  // A server that never comes back keeps it at a minute, however long it stays down.
  const auto later = waitsOf(schedule, 1000, now);
  EXPECT_EQ(later.back(), 60s);
  EXPECT_EQ(schedule.plannedAttempt(), now);
}

// A schedule after some failures in a row, with the next attempt under way.
class RetryScheduleAttempting : public ::testing::Test {
 protected:
  void failThenAttempt(int failures) {
    waitsOf(schedule, failures, now);
    schedule.attemptStarted(now);
  }

  RetrySchedule schedule;
  Clock::time_point now = t0;
};

TEST_F(RetryScheduleAttempting, ALoadStartsTheWaitsOver) {
  failThenAttempt(6);
  schedule.succeeded();
  EXPECT_EQ(schedule.plannedAttempt(), std::nullopt);
  EXPECT_EQ(waitsOf(schedule, 2, now), (std::vector<Clock::duration>{2s, 4s}));
}

TEST_F(RetryScheduleAttempting, APermanentFailurePlansNothingNotEvenWhenTheNetworkComesBack) {
  failThenAttempt(3);
  schedule.failedPermanently();
  EXPECT_EQ(schedule.plannedAttempt(), std::nullopt);
  EXPECT_EQ(schedule.networkAvailable(now + 30s), std::nullopt);
  EXPECT_EQ(schedule.plannedAttempt(), std::nullopt);
  // Trying again by hand and failing transiently goes on from the waits reached before.
  schedule.attemptStarted(now + 40s);
  EXPECT_EQ(schedule.failedTransiently(now + 41s), now + 41s + 16s);
}

TEST(RetrySchedule, TheNetworkComingBackBringsAPlannedAttemptForward) {
  struct Case {
    const char* what;
    Clock::duration sinceLastAttempt;  // when the network comes back
    Clock::duration attemptAfterLast;
  };
  const Case cases[] = {
      {"long after the last attempt: at once", 20s, 20s},
      {"right after the last attempt: 2 s after it", 1s + 100ms, 2s},
  };
  for (const auto& c : cases) {
    RetrySchedule schedule;
    auto now = t0;
    waitsOf(schedule, 5, now);
    const auto last = now;
    schedule.attemptStarted(last);
    ASSERT_EQ(schedule.failedTransiently(last + 1s), last + 61s) << c.what;
    EXPECT_EQ(schedule.networkAvailable(last + c.sinceLastAttempt), last + c.attemptAfterLast) << c.what;
    // The waits are not started over: the network may be back while the server is not.
    schedule.attemptStarted(last + c.attemptAfterLast);
    const auto failed = last + c.attemptAfterLast + 1s;
    EXPECT_EQ(schedule.failedTransiently(failed), failed + 60s) << c.what;
  }
}

TEST_F(RetryScheduleAttempting, TheNetworkComingBackStartsNothingWhileNothingIsPlanned) {
  EXPECT_EQ(RetrySchedule{}.networkAvailable(t0), std::nullopt);
  // While an attempt runs, its outcome decides; the network coming back adds no second load.
  failThenAttempt(2);
  EXPECT_EQ(schedule.networkAvailable(now + 5s), std::nullopt);
  schedule.succeeded();
  EXPECT_EQ(schedule.networkAvailable(now + 10s), std::nullopt);
}

}  // namespace
}  // namespace orvane::gtk
