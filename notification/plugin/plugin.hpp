#pragma once
// The notification plug-in: the page's notify and permission commands, and the page script
// that routes the page's standard notification object to them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/plugin.hpp"
#include "notification/delivery/notifier.hpp"
#include "notification/plugin/options.hpp"

namespace orvane::config {
struct AppConfig;
}

namespace orvane::notification {

class NotificationPlugin final : public bridge::Plugin {
 public:
  // Builds the delivery when the host initialises the plug-in; the handle lets a notifier
  // run its detached work on the host's worker pool.
  using NotifierFactory = std::function<std::shared_ptr<Notifier>(bridge::AppHandle& app)>;

  explicit NotificationPlugin(NotifierFactory makeNotifier);

  std::string_view name() const override { return "notification"; }
  std::expected<void, std::string> initialize(bridge::AppHandle& app, const bridge::Json& settings) override;
  std::vector<std::string> pageScripts() const override;
  bool handle(bridge::Invocation& call) override;

 private:
  NotifierFactory makeNotifier_;
  bridge::AppHandle* app_ = nullptr;
  std::shared_ptr<Notifier> notifier_;
};

// The title falls back to the product name only when the page gave none; an empty title is
// the page's choice and stays empty.
DesktopNotification desktopNotificationFor(const NotificationOptions& options, const config::AppConfig& config);

// The page script, compiled in from notification/scripts/notification.js.
std::string_view notificationPageScript();

}  // namespace orvane::notification
