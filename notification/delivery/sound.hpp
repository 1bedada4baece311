#pragma once
// How a page's notification sound name is played, whatever shows the notification: the
// Windows toast document names the system sound, the freedesktop delivery the nearest
// sound-theme name. Looping-family sounds are played once.

#include <optional>
#include <string>

namespace orvane::notification {

struct NotificationSound {
  enum class Kind { Silent, SystemDefault, Named, Looping };
  Kind kind = Kind::Silent;
  std::string name;  // the sound name for Named and Looping, empty otherwise
};

// Exact, case-sensitive lookup: "Default", the named sounds "IM", "Mail", "Reminder",
// "SMS", and the looping "Alarm", "Alarm2".."Alarm10", "Call", "Call2".."Call10"; an
// absent or unknown name is silent.
NotificationSound soundFor(const std::optional<std::string>& name);

}  // namespace orvane::notification
