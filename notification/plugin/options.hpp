#pragma once
// The options record of the notify command, read from the page's JSON. Only title, body,
// sound and icon are used afterwards; every other field is still checked, so a page that
// sends a malformed record learns about it instead of seeing it half-accepted.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::notification {

struct ScheduleFields {
  std::optional<std::uint32_t> year, month, day, weekday, hour, minute, second;
};

struct ScheduleAt {
  std::string date;
  bool repeating = false;
  bool allowWhileIdle = false;
};

struct ScheduleInterval {
  ScheduleFields interval;
  bool allowWhileIdle = false;
};

enum class EveryKind { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct ScheduleEvery {
  EveryKind interval = EveryKind::Day;
  std::optional<std::uint32_t> count;
  bool allowWhileIdle = false;
};

using NotificationSchedule = std::variant<ScheduleAt, ScheduleInterval, ScheduleEvery>;

struct NotificationAttachment {
  std::string id;
  std::string url;
};

struct NotificationOptions {
  std::int32_t id = 0;
  std::optional<std::string> channelId;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<NotificationSchedule> schedule;
  std::optional<std::string> largeBody;
  std::optional<std::string> summary;
  std::optional<std::string> actionTypeId;
  std::optional<std::string> group;
  bool groupSummary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inboxLines;
  std::optional<std::string> icon;
  std::optional<std::string> largeIcon;
  std::optional<std::string> iconColor;
  std::vector<NotificationAttachment> attachments;
  std::map<std::string, nlohmann::json> extra;
  bool ongoing = false;
  bool autoCancel = false;
  bool silent = false;
};

// Reads the record from a JSON object (by key) or a JSON array (by position, 20 fields).
// An absent `id` is replaced by a random signed 32-bit value. The error is the conversion
// message that the notify command wraps in the bridge's invalid-argument text.
std::expected<NotificationOptions, std::string> parseNotificationOptions(const nlohmann::json& value);

}  // namespace orvane::notification
