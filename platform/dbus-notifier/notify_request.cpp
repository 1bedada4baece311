/*
 * Maps a notification, the server's capabilities and a list of buttons to the values of one Notify
 * call. The capabilities decide whether the body is escaped and whether actions are sent. The
 * sound passes through soundFor and then soundThemeName, and ends as at most one hint after
 * "desktop-entry".
 */
#include "platform/dbus-notifier/notify_request.hpp"

#include "base/markup/markup.hpp"

namespace orvane::platform {

using notification::NotificationSound;

std::optional<std::string_view> soundThemeName(const NotificationSound& sound) {
  switch (sound.kind) {
    case NotificationSound::Kind::Silent:
    // Both give no name, so a caller that must tell silence from the server's own sound has to
    // look at the kind.
    case NotificationSound::Kind::SystemDefault: return std::nullopt;
    case NotificationSound::Kind::Named:
      if (sound.name == "Mail") return "message-new-email";
      if (sound.name == "Reminder") return "alarm-clock-elapsed";
      return "message-new-instant";  // IM and SMS
    case NotificationSound::Kind::Looping:
      return sound.name.starts_with("Call") ? "phone-incoming-call" : "alarm-clock-elapsed";
  }
  return std::nullopt;
}

std::string escapeBodyMarkup(std::string_view text) {
  // The same five entities as the toast text: every markup-reading server knows them.
  return markup::escape(text);
}

NotifyRequest buildNotifyRequest(const notification::DesktopNotification& notification,
                                 const ServerCapabilities& capabilities, std::span<const NotificationAction> actions) {
  NotifyRequest request;
  request.appName = std::string(kNotifyAppName);
  request.summary = notification.title.value_or("");
  std::string body = notification.body.value_or("");
  request.body = capabilities.bodyMarkup ? escapeBodyMarkup(body) : body;
  // The list is flat, key then label: a button {"open", "Open"} gives "default", "Show", "open",
  // "Open".
  if (capabilities.actions) {
    // Servers show the default action as the notification itself, not as a button, so its
    // label is seldom seen.
    request.actions = {std::string(kDefaultActionKey), "Show"};
    for (const NotificationAction& action : actions) {
      if (action.key == kDefaultActionKey) continue;
      request.actions.push_back(action.key);
      request.actions.push_back(action.label);
    }
  }
  request.hints.push_back({"desktop-entry", notification.identifier});

  NotificationSound sound = notification::soundFor(notification.sound);
  // Silence is tested first because soundThemeName returns nothing for it as well; without this
  // branch no hint would ask the server to stay quiet.
  if (sound.kind == NotificationSound::Kind::Silent)
    request.hints.push_back({"suppress-sound", true});
  else if (auto name = soundThemeName(sound))
    request.hints.push_back({"sound-name", std::string(*name)});
  return request;
}

}  // namespace orvane::platform
