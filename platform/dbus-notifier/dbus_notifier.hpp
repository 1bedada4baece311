#pragma once
// Delivery through the freedesktop notification service on the session bus.

#include <memory>

#include "base/selfpath/executable_path.hpp"
#include "notification/delivery/notifier.hpp"
#include "platform/dbus-notifier/notification_service.hpp"

namespace orvane::platform {

class DBusNotifier final : public notification::Notifier {
 public:
  explicit DBusNotifier(std::shared_ptr<NotificationService> service = NotificationService::shared(),
                        selfpath::ExecutablePath& executablePath = selfpath::processExecutablePath());

  // Hands the notification to the service, which sends it from the main loop; a click on it
  // does what the service's activation says (the program brings its window forward).
  std::expected<void, std::string> deliver(const notification::DesktopNotification& notification) override;

 private:
  std::shared_ptr<NotificationService> service_;
  selfpath::ExecutablePath& executablePath_;
};

}  // namespace orvane::platform
