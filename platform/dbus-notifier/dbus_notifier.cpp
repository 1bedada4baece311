#include "platform/dbus-notifier/dbus_notifier.hpp"

namespace orvane::platform {

DBusNotifier::DBusNotifier(std::shared_ptr<NotificationService> service, selfpath::ExecutablePath& executablePath)
    : service_(std::move(service)), executablePath_(executablePath) {}

std::expected<void, std::string> DBusNotifier::deliver(const notification::DesktopNotification& notification) {
  // The desktop service does not need the path, but every delivery of this program fails
  // the same way when the program cannot find itself, whichever desktop it runs on.
  if (const auto& path = executablePath_.get(); !path) return std::unexpected(path.error());
  service_->send(notification);
  return {};
}

}  // namespace orvane::platform
