#pragma once
// The notification plug-in: the page's notify and permission commands, and the page script
// that routes the page's standard notification object to them.

#include <cstddef>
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
  // Builds the delivery when the host initializes the plug-in; the handle lets a notifier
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

// Desktop services refuse, or drop without a word, a message much larger than a screen of
// text, so the texts are cut to these sizes (in bytes, never inside a UTF-8 sequence).
inline constexpr std::size_t kMaxTitleBytes = 1024;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// `text` cut to at most `maxBytes` bytes, before the UTF-8 sequence that would not fit.
std::string truncateUtf8(std::string text, std::size_t maxBytes);

// The page script, compiled in from notification/scripts/notification.js.
std::string_view notificationPageScript();

}  // namespace orvane::notification
