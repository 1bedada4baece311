#pragma once
// The arguments of a desktop notification server's Notify call, worked out from a
// notification without touching the bus, so the mapping can be checked on its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notification/delivery/desktop_notification.hpp"
#include "notification/delivery/sound.hpp"

namespace orvane::platform {

inline constexpr std::string_view kNotifyAppName = "Orvane Terminal";

struct NotifyHint {
  std::string key;
  std::variant<std::string, bool> value;

  bool operator==(const NotifyHint&) const = default;
};

// What a server said it can do (GetCapabilities).
struct ServerCapabilities {
  bool bodyMarkup = false;  // "body-markup": the server would interpret tags in the body
  bool actions = false;     // "actions": the server shows actions and reports a click on one
};

// A button on a notification: the key the server reports back and the text it shows.
struct NotificationAction {
  std::string key;
  std::string label;
};

// The key of the action a click on the notification itself invokes.
inline constexpr std::string_view kDefaultActionKey = "default";

struct NotifyRequest {
  std::string appName;
  std::uint32_t replacesId = 0;
  std::string appIcon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::vector<NotifyHint> hints;
  std::int32_t expireTimeout = -1;
};

// The sound-theme name that comes closest to a named sound; none for silence and for the
// server's default sound.
std::optional<std::string_view> soundThemeName(const notification::NotificationSound& sound);

// Makes text that a server would read as markup display literally.
std::string escapeBodyMarkup(std::string_view text);

// A server that reads markup gets the body escaped, since it would otherwise interpret tags
// in the page's text. A server that shows actions gets the default action (a click on the
// notification brings the program forward) and then `actions`; other servers get none.
NotifyRequest buildNotifyRequest(const notification::DesktopNotification& notification,
                                 const ServerCapabilities& capabilities,
                                 std::span<const NotificationAction> actions = {});

}  // namespace orvane::platform
