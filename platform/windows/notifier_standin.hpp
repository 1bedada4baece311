#pragma once
// Notifications on Windows until toasts are delivered: every one is refused, so the page's
// notify call fails with the reason instead of claiming a notification that nobody sees.

#include "notification/delivery/notifier.hpp"

namespace orvane::windows {

class UndeliveredNotifier final : public notification::Notifier {
 public:
  // Always the same failure, also written to the error log.
  std::expected<void, std::string> deliver(const notification::DesktopNotification& notification) override;
};

}  // namespace orvane::windows
