/*
 * Sorts a page's sound name into a kind by trying the default, the fixed names and then the two
 * numbered looping families; whatever matches none of them comes back as the silent default.
 */
#include "notification/delivery/sound.hpp"

#include <array>
#include <string_view>

namespace orvane::notification {

namespace {

constexpr std::array<std::string_view, 4> kNamedSounds = {"IM", "Mail", "Reminder", "SMS"};

bool isLoopingSound(std::string_view name) {
  for (std::string_view family : {std::string_view("Alarm"), std::string_view("Call")}) {
    if (!name.starts_with(family)) continue;
    std::string_view suffix = name.substr(family.size());
    if (suffix.empty() || suffix == "10") return true;
    // "Alarm9" leaves "9" and passes here, while "Alarm1" and "Alarm02" pass neither test.
    if (suffix.size() == 1 && suffix[0] >= '2' && suffix[0] <= '9') return true;
  }
  return false;
}

}  // namespace

NotificationSound soundFor(const std::optional<std::string>& name) {
  if (!name) return {};
  if (*name == "Default") return {NotificationSound::Kind::SystemDefault, {}};
  for (std::string_view named : kNamedSounds)
    if (*name == named) return {NotificationSound::Kind::Named, *name};
  if (isLoopingSound(*name)) return {NotificationSound::Kind::Looping, *name};
  return {};
}

}  // namespace orvane::notification
