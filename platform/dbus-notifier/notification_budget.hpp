#pragma once
// How many notifications may be on their way to the notification server at once, and how
// fast new ones may come. A page that calls the notification command in a loop, or a flood
// of downloads, must neither grow the program's queues without end nor bury the person's
// desktop: what does not fit is dropped, and standard error says so in one line now and then.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "base/log/log.hpp"

namespace orvane::platform {

struct NotificationLimits {
  // Sent and not yet answered by the server, or waiting for the connection.
  std::size_t maxPending = 32;
  // So many at once, then one per `refill`.
  std::size_t burst = 10;
  std::chrono::steady_clock::duration refill = std::chrono::milliseconds(500);
};

class NotificationBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Limits = NotificationLimits;

  enum class Verdict { Admitted, QueueFull, TooFast };

  explicit NotificationBudget(Limits limits = {});

  // Any thread. An admitted notification counts as pending until finished() is called for it.
  Verdict admit(Clock::time_point now);
  void finished();
  std::size_t pending() const;

  // The line to write for a drop at `now`: the first drop writes one, later ones only once
  // per ten seconds, with the count of those left unwritten.
  std::optional<std::string> dropLine(Verdict verdict, Clock::time_point now);

  const Limits& limits() const { return limits_; }

 private:
  Limits limits_;
  mutable std::mutex mutex_;
  std::size_t pending_ = 0;
  std::size_t tokens_;
  Clock::time_point refilled_{};
  bool started_ = false;
  log::LineLimiter lines_{1, std::chrono::seconds(10)};
};

}  // namespace orvane::platform
