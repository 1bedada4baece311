#pragma once
// Delivery of one notification to the desktop. Implementations queue the actual work on a
// detached task and return at once, so the page's notify call never waits for the desktop.

#include <expected>
#include <string>

#include "notification/delivery/desktop_notification.hpp"

namespace orvane::notification {

class Notifier {
 public:
  virtual ~Notifier() = default;

  // Succeeds once the notification has been queued. The only failure reported is that the
  // program's own executable path could not be determined; everything that goes wrong
  // after queueing is dropped, because the page has already been answered.
  virtual std::expected<void, std::string> deliver(const DesktopNotification& notification) = 0;
};

}  // namespace orvane::notification
