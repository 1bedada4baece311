#pragma once
// When an address that failed to load is tried again without the user asking. No window
// system here: the caller brings the clock and does the loading.

#include <chrono>
#include <optional>

namespace orvane::gtk {

// After a failure that may pass by itself, the next attempt comes 2 s later, and each
// further failure in a row doubles the wait up to 60 s: a server back after a restart is
// found quickly, and one that stays down costs a request a minute. A successful load starts
// the waits over. A failure that cannot pass by itself (a certificate nobody vouches for)
// plans no attempt at all. When the system reports the network usable again, a planned
// attempt comes at once, but never sooner than 2 s after the one before, so a flapping
// network cannot drive a stream of loads.
class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kFirstWait = std::chrono::seconds(2);
  static constexpr Clock::duration kLongestWait = std::chrono::seconds(60);

  // An attempt starts, planned or asked for by the user. The plan is dropped until it ends.
  void attemptStarted(Clock::time_point now);
  // The load failed in a way that may pass: the time of the next attempt.
  Clock::time_point failedTransiently(Clock::time_point now);
  // The load failed in a way that does not pass by itself: nothing is planned.
  void failedPermanently();
  // The address loaded.
  void succeeded();
  // The system says the network is usable: the time of the planned attempt, brought
  // forward, or nothing when no attempt is planned.
  std::optional<Clock::time_point> networkAvailable(Clock::time_point now);

  std::optional<Clock::time_point> plannedAttempt() const { return planned_; }

 private:
  int failuresInARow_ = 0;
  std::optional<Clock::time_point> planned_;
  std::optional<Clock::time_point> lastAttempt_;
};

}  // namespace orvane::gtk
