#include "notification/plugin/options.hpp"

#include <array>
#include <cctype>
#include <functional>
#include <limits>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "base/url/url.hpp"

namespace orvane::notification {

namespace {

using Json = nlohmann::json;
using Error = std::string;

// Describes a JSON value's type the way the conversion messages name it.
std::string_view typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a floating-point number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

Error typeError(std::string_view path, std::string_view expected, const Json& found) {
  return fmt::format("invalid type for `{}`: expected {}, found {}", path, expected, typeName(found));
}

// The member `key` of `object`, or nullptr when absent. Null is returned as a value so that
// each field decides whether null means absent or is a type error.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::expected<std::optional<std::string>, Error> optionalString(const Json* value, std::string_view path) {
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(typeError(path, "a string", *value));
  return value->get<std::string>();
}

std::expected<std::string, Error> requiredString(const Json& object, std::string_view key, std::string_view path) {
  const Json* value = member(object, key);
  if (!value) return std::unexpected(fmt::format("missing field `{}`", path));
  if (!value->is_string()) return std::unexpected(typeError(path, "a string", *value));
  return value->get<std::string>();
}

std::expected<bool, Error> defaultedBool(const Json* value, std::string_view path) {
  if (!value) return false;
  if (!value->is_boolean()) return std::unexpected(typeError(path, "a boolean", *value));
  return value->get<bool>();
}

std::expected<std::optional<bool>, Error> optionalBool(const Json* value, std::string_view path) {
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) return std::unexpected(typeError(path, "a boolean", *value));
  return value->get<bool>();
}

// Reads an integer within [low, high]; floating-point numbers are refused even when whole,
// because the page meant a count or an identifier, not a measurement.
template <typename Int>
std::expected<Int, Error> integerIn(const Json& value, std::string_view path, std::string_view expected) {
  if (!value.is_number_integer()) return std::unexpected(typeError(path, expected, value));
  constexpr auto low = std::numeric_limits<Int>::min();
  constexpr auto high = std::numeric_limits<Int>::max();
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(high))
      return std::unexpected(fmt::format("invalid value for `{}`: {} does not fit {}", path, n, expected));
    return static_cast<Int>(n);
  }
  auto n = value.get<std::int64_t>();
  if (n < static_cast<std::int64_t>(low) || n > static_cast<std::int64_t>(high))
    return std::unexpected(fmt::format("invalid value for `{}`: {} does not fit {}", path, n, expected));
  return static_cast<Int>(n);
}

std::expected<std::optional<std::uint32_t>, Error> optionalU32(const Json* value, std::string_view path) {
  if (!value || value->is_null()) return std::nullopt;
  return integerIn<std::uint32_t>(*value, path, "an unsigned 32-bit integer");
}

std::int32_t randomId() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::int32_t>(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max())(generator);
}

// Propagates the error of an expected expression out of the enclosing function.
#define ORVANE_TRY(target, expression)                           \
  do {                                                           \
    auto orvane_result_ = (expression);                          \
    if (!orvane_result_) return std::unexpected(orvane_result_.error()); \
    target = std::move(*orvane_result_);                         \
  } while (false)

std::expected<ScheduleFields, Error> parseScheduleFields(const Json& value, std::string_view path) {
  if (!value.is_object()) return std::unexpected(typeError(path, "an object", value));
  ScheduleFields fields;
  const std::pair<const char*, std::optional<std::uint32_t>*> members[] = {
      {"year", &fields.year}, {"month", &fields.month},   {"day", &fields.day},     {"weekday", &fields.weekday},
      {"hour", &fields.hour}, {"minute", &fields.minute}, {"second", &fields.second},
  };
  for (const auto& [key, target] : members)
    ORVANE_TRY(*target, optionalU32(member(value, key), fmt::format("{}.{}", path, key)));
  return fields;
}

std::expected<EveryKind, Error> parseEveryKind(const std::string& text) {
  static constexpr std::pair<std::string_view, EveryKind> kinds[] = {
      {"year", EveryKind::Year}, {"month", EveryKind::Month}, {"twoweeks", EveryKind::TwoWeeks},
      {"week", EveryKind::Week}, {"day", EveryKind::Day},     {"hour", EveryKind::Hour},
      {"minute", EveryKind::Minute}, {"second", EveryKind::Second},
  };
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, kind] : kinds)
    if (lower == name) return kind;
  return std::unexpected(fmt::format("unknown every kind '{}'", text));
}

std::expected<NotificationSchedule, Error> parseSchedule(const Json& value) {
  if (!value.is_object()) return std::unexpected(typeError("schedule", "an object", value));
  if (value.size() != 1)
    return std::unexpected(
        std::string("invalid value for `schedule`: expected exactly one of `at`, `interval`, `every`"));
  auto entry = value.begin();
  const std::string& kind = entry.key();
  const Json& inner = entry.value();
  std::string path = fmt::format("schedule.{}", kind);
  if (kind != "at" && kind != "interval" && kind != "every")
    return std::unexpected(
        fmt::format("unknown schedule kind `{}`, expected one of `at`, `interval`, `every`", kind));
  if (!inner.is_object()) return std::unexpected(typeError(path, "an object", inner));

  std::optional<bool> allowWhileIdle;
  ORVANE_TRY(allowWhileIdle, optionalBool(member(inner, "allowWhileIdle"), path + ".allowWhileIdle"));

  if (kind == "at") {
    ScheduleAt at;
    ORVANE_TRY(at.date, requiredString(inner, "date", path + ".date"));
    std::optional<bool> repeating;
    ORVANE_TRY(repeating, optionalBool(member(inner, "repeating"), path + ".repeating"));
    at.repeating = repeating.value_or(false);
    at.allowWhileIdle = allowWhileIdle.value_or(false);
    return at;
  }
  if (kind == "interval") {
    ScheduleInterval interval;
    const Json* fields = member(inner, "interval");
    if (!fields) return std::unexpected(fmt::format("missing field `{}.interval`", path));
    ORVANE_TRY(interval.interval, parseScheduleFields(*fields, path + ".interval"));
    interval.allowWhileIdle = allowWhileIdle.value_or(false);
    return interval;
  }
  ScheduleEvery every;
  std::string text;
  ORVANE_TRY(text, requiredString(inner, "interval", path + ".interval"));
  ORVANE_TRY(every.interval, parseEveryKind(text));
  ORVANE_TRY(every.count, optionalU32(member(inner, "count"), path + ".count"));
  every.allowWhileIdle = allowWhileIdle.value_or(false);
  return every;
}

std::expected<std::vector<std::string>, Error> parseInboxLines(const Json& value) {
  if (!value.is_array()) return std::unexpected(typeError("inboxLines", "an array of strings", value));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string())
      return std::unexpected(typeError(fmt::format("inboxLines[{}]", i), "a string", value[i]));
    lines.push_back(value[i].get<std::string>());
  }
  return lines;
}

std::expected<std::vector<NotificationAttachment>, Error> parseAttachments(const Json& value) {
  if (!value.is_array()) return std::unexpected(typeError("attachments", "an array of attachments", value));
  std::vector<NotificationAttachment> attachments;
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string path = fmt::format("attachments[{}]", i);
    const Json& item = value[i];
    if (!item.is_object()) return std::unexpected(typeError(path, "an object", item));
    NotificationAttachment attachment;
    ORVANE_TRY(attachment.id, requiredString(item, "id", path + ".id"));
    ORVANE_TRY(attachment.url, requiredString(item, "url", path + ".url"));
    // Parsing without a base accepts only absolute URLs.
    if (auto parsed = url::parse(attachment.url); !parsed)
      return std::unexpected(fmt::format("invalid value for `{}.url`: {}", path, parsed.error().message));
    attachments.push_back(std::move(attachment));
  }
  return attachments;
}

std::expected<std::map<std::string, Json>, Error> parseExtra(const Json& value) {
  if (!value.is_object()) return std::unexpected(typeError("extra", "an object", value));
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
         ORVANE_TRY(options.id, integerIn<std::int32_t>(*value, "id", "a signed 32-bit integer"));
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
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Field& field = table[i];
      if (i >= value.size() && field.optional)
        return std::unexpected(
            fmt::format("invalid length {}, expected NotificationOptions with 20 elements", value.size()));
      if (auto read = field.read(options, i < value.size() ? &value[i] : nullptr); !read)
        return std::unexpected(read.error());
    }
    return options;
  }
  return std::unexpected(typeError("options", "an object or an array", value));
}

}  // namespace orvane::notification
