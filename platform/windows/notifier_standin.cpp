/*
 * Logs a fixed reason and returns the same text as the error without reading the notification, so
 * the log and the caller agree.
 */
#include "platform/windows/notifier_standin.hpp"

#include "base/log/log.hpp"

namespace orvane::windows {

namespace {
constexpr std::string_view kNotDelivered = "notifications are not delivered by this Windows build yet";
}  // namespace

std::expected<void, std::string> UndeliveredNotifier::deliver(const notification::DesktopNotification&) {
  log::error("a notification was not delivered: {}", kNotDelivered);
  return std::unexpected(std::string(kNotDelivered));
}

}  // namespace orvane::windows
