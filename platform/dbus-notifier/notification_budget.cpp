/*
 * Limits notifications with a token bucket and a count of unfinished ones, both under one mutex.
 * admit() takes a token and a pending place; finished() gives back only the place, as tokens
 * return with time alone.
 */
#include "platform/dbus-notifier/notification_budget.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace orvane::platform {

NotificationBudget::NotificationBudget(Limits limits) : limits_(limits), tokens_(limits.burst) {}

NotificationBudget::Verdict NotificationBudget::admit(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    started_ = true;
    refilled_ = now;
  }
  if (now > refilled_ && limits_.refill > Clock::duration::zero()) {
    const auto earned = static_cast<std::size_t>((now - refilled_) / limits_.refill);
    if (earned > 0) {
      tokens_ = std::min(limits_.burst, tokens_ + earned);
      // Advances by whole periods so the remainder still counts: with a 500 ms refill, 1300 ms
      // earns 2 tokens and leaves 300 ms towards the next, unless the bucket is now full.
      refilled_ += earned * limits_.refill;
      if (tokens_ == limits_.burst) refilled_ = now;
    }
  }
  // Checked before the tokens, so a full queue costs none.
  if (pending_ >= limits_.maxPending) return Verdict::QueueFull;
  if (tokens_ == 0) return Verdict::TooFast;
  --tokens_;
  ++pending_;
  return Verdict::Admitted;
}

void NotificationBudget::finished() {
  std::lock_guard lock(mutex_);
  // The count is unsigned, so an unmatched call must not wrap it.
  if (pending_ > 0) --pending_;
}

std::size_t NotificationBudget::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::optional<std::string> NotificationBudget::dropLine(Verdict verdict, Clock::time_point now) {
  const std::string line =
      verdict == Verdict::QueueFull
          ? fmt::format("a notification was dropped: {} are already waiting for the notification server",
                        limits_.maxPending)
          : fmt::format(
                "a notification was dropped: notifications came faster than {} at once and then one every {} ms",
                limits_.burst, std::chrono::duration_cast<std::chrono::milliseconds>(limits_.refill).count());
  // Guards lines_; limits_ is read unlocked above because it never changes after construction.
  std::lock_guard lock(mutex_);
  return lines_.admit(line, now);
}

}  // namespace orvane::platform
