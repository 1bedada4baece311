#include "notification/plugin/options.hpp"

#include <array>
#include <cctype>
#include <functional>
#include <limits>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "base/json/read.hpp"
#include "base/url/url.hpp"

namespace orvane::notification {

namespace {

using Json = nlohmann::json;
using Error = std::string;

Error typeError(std::string_view path, std::string_view expected, const Json& found) {
  return json_read::forMember(json_read::invalidType(found, expected), path);
}

using json_read::member;

std::expected<std::optional<std::string>, Error> optionalString(const Json* value, std::string_view path) {
  if (!value || value->is_null()) return std::nullopt;
  auto text = json_read::readString(*value);
  if (!text) return std::unexpected(json_read::forMember(text.error(), path));
  return std::move(*text);
}

std::expected<bool, Error> defaultedBool(const Json* value, std::string_view path) {
  if (!value) return false;
  auto flag = json_read::readBool(*value);
  if (!flag) return std::unexpected(json_read::forMember(flag.error(), path));
  return *flag;
}

std::int32_t randomId() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::int32_t>(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max())(generator);
}

// Propagates the error of an expected expression out of the enclosing function.
#define ORVANE_TRY(target, expression)                                   \
  do {                                                                   \
    auto orvane_result_ = (expression);                                  \
    if (!orvane_result_) return std::unexpected(orvane_result_.error()); \
    target = std::move(*orvane_result_);                                 \
  } while (false)

std::expected<ScheduleFields, Error> parseScheduleFields(const Json& value, std::string_view path) {
  if (!value.is_object()) return std::unexpected(typeError(path, json_read::kMap, value));
  ScheduleFields fields;
  const std::pair<const char*, std::optional<std::uint32_t>*> members[] = {
      {"year", &fields.year}, {"month", &fields.month},   {"day", &fields.day},       {"weekday", &fields.weekday},
      {"hour", &fields.hour}, {"minute", &fields.minute}, {"second", &fields.second},
  };
  for (const auto& [key, target] : members)
    ORVANE_TRY(*target, json_read::optionalField(value, key, json_read::readU32, fmt::format("{}.{}", path, key)));
  return fields;
}

std::expected<EveryKind, Error> parseEveryKind(const std::string& text) {
  static constexpr std::pair<std::string_view, EveryKind> kinds[] = {
      {"year", EveryKind::Year},     {"month", EveryKind::Month},   {"twoweeks", EveryKind::TwoWeeks},
      {"week", EveryKind::Week},     {"day", EveryKind::Day},       {"hour", EveryKind::Hour},
      {"minute", EveryKind::Minute}, {"second", EveryKind::Second},
  };
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, kind] : kinds)
    if (lower == name) return kind;
  return std::unexpected(fmt::format("unknown every kind '{}'", text));
}

std::expected<NotificationSchedule, Error> parseSchedule(const Json& value) {
  static constexpr std::string_view kKinds[] = {"at", "interval", "every"};
  if (!value.is_object()) return std::unexpected(typeError("schedule", json_read::kMap, value));
  if (value.size() != 1)
    return std::unexpected(
        json_read::forMember(json_read::invalidValue(value, "exactly one of `at`, `interval`, `every`"), "schedule"));
  auto entry = value.begin();
  const std::string& kind = entry.key();
  const Json& inner = entry.value();
  std::string path = fmt::format("schedule.{}", kind);
  if (kind != "at" && kind != "interval" && kind != "every")
    return std::unexpected(json_read::forMember(json_read::unknownVariant(kind, kKinds), "schedule"));
  if (!inner.is_object()) return std::unexpected(typeError(path, json_read::kMap, inner));

  std::optional<bool> allowWhileIdle;
  ORVANE_TRY(allowWhileIdle,
             json_read::optionalField(inner, "allowWhileIdle", json_read::readBool, path + ".allowWhileIdle"));

  if (kind == "at") {
    ScheduleAt at;
    ORVANE_TRY(at.date, json_read::requiredField(inner, "date", json_read::readString, path + ".date"));
    std::optional<bool> repeating;
    ORVANE_TRY(repeating, json_read::optionalField(inner, "repeating", json_read::readBool, path + ".repeating"));
    at.repeating = repeating.value_or(false);
    at.allowWhileIdle = allowWhileIdle.value_or(false);
    return at;
  }
  if (kind == "interval") {
    ScheduleInterval interval;
    const Json* fields = member(inner, "interval");
    if (!fields) return std::unexpected(json_read::missingField(path + ".interval"));
    ORVANE_TRY(interval.interval, parseScheduleFields(*fields, path + ".interval"));
    interval.allowWhileIdle = allowWhileIdle.value_or(false);
    return interval;
  }
  ScheduleEvery every;
  std::string text;
  ORVANE_TRY(text, json_read::requiredField(inner, "interval", json_read::readString, path + ".interval"));
  ORVANE_TRY(every.interval, parseEveryKind(text));
  ORVANE_TRY(every.count, json_read::optionalField(inner, "count", json_read::readU32, path + ".count"));
  every.allowWhileIdle = allowWhileIdle.value_or(false);
  return every;
}

std::expected<std::vector<std::string>, Error> parseInboxLines(const Json& value) {
  if (!value.is_array()) return std::unexpected(typeError("inboxLines", "a sequence of strings", value));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto line = json_read::readString(value[i]);
    if (!line) return std::unexpected(json_read::forMember(line.error(), fmt::format("inboxLines[{}]", i)));
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::expected<std::vector<NotificationAttachment>, Error> parseAttachments(const Json& value) {
  if (!value.is_array()) return std::unexpected(typeError("attachments", "a sequence of attachments", value));
  std::vector<NotificationAttachment> attachments;
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string path = fmt::format("attachments[{}]", i);
    const Json& item = value[i];
    if (!item.is_object()) return std::unexpected(typeError(path, json_read::kMap, item));
    NotificationAttachment attachment;
    ORVANE_TRY(attachment.id, json_read::requiredField(item, "id", json_read::readString, path + ".id"));
    ORVANE_TRY(attachment.url, json_read::requiredField(item, "url", json_read::readString, path + ".url"));
    // Parsing without a base accepts only absolute URLs.
    if (auto parsed = url::parse(attachment.url); !parsed)
      return std::unexpected(
          json_read::forMember(json_read::invalidValue(Json(attachment.url), parsed.error().message), path + ".url"));
    attachments.push_back(std::move(attachment));
  }
  return attachments;
}

std::expected<std::map<std::string, Json>, Error> parseExtra(const Json& value) {
  if (!value.is_object()) return std::unexpected(typeError("extra", json_read::kMap, value));
  std::map<std::string, Json> extra;
  for (const auto& [key, item] : value.items()) extra.emplace(key, item);
  return extra;
}

// One field of the record, in the order of the positional form. `optional` fields accept
// null as absent and must be present in the positional form; the others have a default,
// may be left off the end of an array, and refuse null.
struct Field {
  std::string_view name;
  bool optional;
  std::function<std::expected<void, Error>(NotificationOptions&, const Json*)> read;
};

std::function<std::expected<void, Error>(NotificationOptions&, const Json*)> stringField(
    std::string_view name, std::optional<std::string> NotificationOptions::*target) {
  return [name, target](NotificationOptions& options, const Json* value) -> std::expected<void, Error> {
    ORVANE_TRY(options.*target, optionalString(value, name));
    return {};
  };
}

std::function<std::expected<void, Error>(NotificationOptions&, const Json*)> boolField(
    std::string_view name, bool NotificationOptions::*target) {
  return [name, target](NotificationOptions& options, const Json* value) -> std::expected<void, Error> {
    ORVANE_TRY(options.*target, defaultedBool(value, name));
    return {};
  };
}

// Reads a defaulted field whose value, when present, goes through `parse`.
template <typename T, typename Parse>
std::function<std::expected<void, Error>(NotificationOptions&, const Json*)> defaultedField(
    T NotificationOptions::*target, Parse parse) {
  return [target, parse](NotificationOptions& options, const Json* value) -> std::expected<void, Error> {
    if (!value) return {};
    ORVANE_TRY(options.*target, parse(*value));
    return {};
  };
}

const std::array<Field, 20>& fields() {
  static const std::array<Field, 20> table = {{
      {"id", false,
       [](NotificationOptions& options, const Json* value) -> std::expected<void, Error> {
         if (!value) {
           options.id = randomId();
           return {};
         }
         auto id = json_read::readI32(*value);
         if (!id) return std::unexpected(json_read::forMember(id.error(), "id"));
         options.id = *id;
         return {};
       }},
      {"channelId", true, stringField("channelId", &NotificationOptions::channelId)},
      {"title", true, stringField("title", &NotificationOptions::title)},
      {"body", true, stringField("body", &NotificationOptions::body)},
      {"schedule", true,
       [](NotificationOptions& options, const Json* value) -> std::expected<void, Error> {
         if (!value || value->is_null()) return {};
         ORVANE_TRY(options.schedule, parseSchedule(*value));
         return {};
       }},
      {"largeBody", true, stringField("largeBody", &NotificationOptions::largeBody)},
      {"summary", true, stringField("summary", &NotificationOptions::summary)},
      {"actionTypeId", true, stringField("actionTypeId", &NotificationOptions::actionTypeId)},
      {"group", true, stringField("group", &NotificationOptions::group)},
      {"groupSummary", false, boolField("groupSummary", &NotificationOptions::groupSummary)},
      {"sound", true, stringField("sound", &NotificationOptions::sound)},
      {"inboxLines", false, defaultedField(&NotificationOptions::inboxLines, parseInboxLines)},
      {"icon", true, stringField("icon", &NotificationOptions::icon)},
      {"largeIcon", true, stringField("largeIcon", &NotificationOptions::largeIcon)},
      {"iconColor", true, stringField("iconColor", &NotificationOptions::iconColor)},
      {"attachments", false, defaultedField(&NotificationOptions::attachments, parseAttachments)},
      {"extra", false, defaultedField(&NotificationOptions::extra, parseExtra)},
      {"ongoing", false, boolField("ongoing", &NotificationOptions::ongoing)},
      {"autoCancel", false, boolField("autoCancel", &NotificationOptions::autoCancel)},
      {"silent", false, boolField("silent", &NotificationOptions::silent)},
  }};
  return table;
}

#undef ORVANE_TRY

}  // namespace

std::expected<NotificationOptions, std::string> parseNotificationOptions(const nlohmann::json& value) {
  const auto& table = fields();
  NotificationOptions options;
  if (value.is_object()) {
    for (const Field& field : table)
      if (auto read = field.read(options, member(value, field.name)); !read) return std::unexpected(read.error());
    return options;
  }
  if (value.is_array()) {
    if (value.size() > table.size())
      return std::unexpected(json_read::invalidLength(value.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Field& field = table[i];
      if (i >= value.size() && field.optional)
        return std::unexpected(json_read::invalidLength(value.size(), "NotificationOptions with 20 elements"));
      if (auto read = field.read(options, i < value.size() ? &value[i] : nullptr); !read)
        return std::unexpected(read.error());
    }
    return options;
  }
  return std::unexpected(typeError("options", "a map or a sequence", value));
}

}  // namespace orvane::notification
