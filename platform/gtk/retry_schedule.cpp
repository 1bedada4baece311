/*
 * Turns load outcomes into the time of the next attempt, using only times the caller passes in.
 * The failure count sets the wait, and the last start limits how far a plan moves forward.
 */
#include "platform/gtk/retry_schedule.hpp"

#include <algorithm>

namespace orvane::gtk {

void RetrySchedule::attemptStarted(Clock::time_point now) {
  planned_.reset();
  lastAttempt_ = now;
}

RetrySchedule::Clock::time_point RetrySchedule::failedTransiently(Clock::time_point now) {
  Clock::duration wait = kFirstWait;
  // With 5 failures counted, doubling reaches 64 s, cut to 60 below; the count then stays at 5.
  for (int i = 0; i < failuresInARow_ && wait < kLongestWait; ++i) wait *= 2;
  wait = std::min(wait, kLongestWait);
  // Counting beyond the longest wait changes nothing; it only must not overflow.
  if (wait < kLongestWait) ++failuresInARow_;
  planned_ = now + wait;
  return *planned_;
}

// The failure count stays, so a later transient failure resumes the longer waits.
void RetrySchedule::failedPermanently() { planned_.reset(); }

void RetrySchedule::succeeded() {
  failuresInARow_ = 0;
  planned_.reset();
}

std::optional<RetrySchedule::Clock::time_point> RetrySchedule::networkAvailable(Clock::time_point now) {
  if (!planned_) return std::nullopt;
  Clock::time_point soonest = now;
  if (lastAttempt_) soonest = std::max(soonest, *lastAttempt_ + kFirstWait);
  // The minimum never postpones a plan: one already due keeps its past time.
  planned_ = std::min(*planned_, soonest);
  return planned_;
}

}  // namespace orvane::gtk
