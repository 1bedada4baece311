#pragma once
// Delivery through the freedesktop notification service on the session bus.

#include <functional>

#include "base/selfpath/executable_path.hpp"
#include "notification/delivery/notifier.hpp"

namespace orvane::platform {

class DBusNotifier final : public notification::Notifier {
 public:
  // Runs a task detached from the caller; the host passes its worker pool here.
  using Spawn = std::function<void(std::function<void()>)>;

  explicit DBusNotifier(Spawn spawn, selfpath::ExecutablePath& executablePath = selfpath::processExecutablePath());

  std::expected<void, std::string> deliver(const notification::DesktopNotification& notification) override;

 private:
  Spawn spawn_;
  selfpath::ExecutablePath& executablePath_;
};

// Sends one notification and waits for the server's answer. Every failure (no session bus,
// no notification server, a refused call) is dropped: the page has been answered already
// and a missing desktop service must not disturb the program.
void sendDesktopNotification(const notification::DesktopNotification& notification);

}  // namespace orvane::platform
