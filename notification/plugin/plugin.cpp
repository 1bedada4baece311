#include "notification/plugin/plugin.hpp"

#include "bridge/core/invocation.hpp"
#include "config/config.hpp"

namespace orvane::notification {

namespace {

void notify(const bridge::Invocation& call, Notifier& notifier, const config::AppConfig& config) {
  auto options = call.readArg("options", parseNotificationOptions);
  if (!options) return call.responder.reject(options.error());
  auto queued = notifier.deliver(desktopNotificationFor(*options, config));
  if (!queued) return call.responder.reject(queued.error());
  call.responder.resolve(nullptr);
}

}  // namespace

NotificationPlugin::NotificationPlugin(NotifierFactory makeNotifier) : makeNotifier_(std::move(makeNotifier)) {}

std::expected<void, std::string> NotificationPlugin::initialize(bridge::AppHandle& app, const bridge::Json&) {
  app_ = &app;
  notifier_ = makeNotifier_ ? makeNotifier_(app) : nullptr;
  if (!notifier_) return std::unexpected(std::string("the notification plug-in has no delivery"));
  return {};
}

namespace detail {
// Generated from notification/scripts at build time (tools/embed).
std::string_view embeddedScript(std::string_view name);
}  // namespace detail

std::string_view notificationPageScript() { return detail::embeddedScript("notification.js"); }

std::vector<std::string> NotificationPlugin::pageScripts() const { return {std::string(notificationPageScript())}; }

bool NotificationPlugin::handle(bridge::Invocation& call) {
  // Desktop notifications need no permission here, so both permission commands answer
  // without asking the desktop or keeping any state.
  if (call.command == "is_permission_granted") {
    app_->spawn([responder = call.responder] { responder.resolve(true); });
    return true;
  }
  if (call.command == "request_permission") {
    app_->spawn([responder = call.responder] { responder.resolve("granted"); });
    return true;
  }
  if (call.command == "notify") {
    // The task holds the delivery itself, not the plug-in, so it stays valid whatever
    // happens to the plug-in while the task waits on the pool.
    app_->spawn(bridge::guardedTask(
        call.responder, [call, notifier = notifier_, &config = app_->config()] { notify(call, *notifier, config); }));
    return true;
  }
  return false;
}

std::string truncateUtf8(std::string text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Back off over continuation bytes to the lead byte of the sequence that does not fit; a
  // UTF-8 sequence has at most three of them.
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
  text.resize(end);
  return text;
}

DesktopNotification desktopNotificationFor(const NotificationOptions& options, const config::AppConfig& config) {
  auto bounded = [](const std::optional<std::string>& text, std::size_t maxBytes) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return truncateUtf8(*text, maxBytes);
  };
  return DesktopNotification{
      .identifier = config.identifier,
      .title = bounded(options.title ? options.title : config.productName, kMaxTitleBytes),
      .body = bounded(options.body, kMaxBodyBytes),
      .icon = options.icon,
      .sound = options.sound,
  };
}

}  // namespace orvane::notification
