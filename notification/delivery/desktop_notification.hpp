#pragma once
// What the notify command hands to delivery: the few fields of a page's notification that
// a desktop notification can show, plus the application identity to show it under.

#include <optional>
#include <string>

namespace orvane::notification {

struct DesktopNotification {
  // The application identifier from AppConfig; desktops use it to attribute the notification.
  std::string identifier;
  std::optional<std::string> title;
  std::optional<std::string> body;
  // Carried for completeness; no delivery of this program shows it.
  std::optional<std::string> icon;
  std::optional<std::string> sound;
};

}  // namespace orvane::notification
