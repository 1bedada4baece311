/*
 * Turns the JSON argument of the notify command into typed options, driven by tables that pair a
 * key with a struct member and the function that reads it. The same top-level table serves both
 * the keyed and the positional form, and nested schedules and attachments go through tables of
 * their own. Failures travel upwards as message text. A reader that receives a path puts it into
 * its own errors, while one that receives only the value leaves naming the member to the table
 * that called it.
 */
#include "notification/plugin/options.hpp"

#include <cctype>
#include <limits>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "base/json/record.hpp"
#include "base/url/url.hpp"

namespace orvane::notification {

namespace {

using Json = nlohmann::json;
using Error = std::string;
using json_read::kRequired;
using json_read::readBool;
using json_read::readString;
using json_read::Record;

// For readers that check the JSON type themselves: it builds the mismatch text and then ties it to
// the member at the path, so these errors name their place as the table-driven ones do.
Error typeError(std::string_view path, std::string_view expected, const Json& found) {
  return json_read::forMember(json_read::invalidType(found, expected), path);
}

// Each thread seeds its own engine on first use, so concurrent calls share no generator state and
// need no lock. Zero and negative values are as likely as others, and nothing prevents a repeat,
// so an id drawn here must not be taken as unique.
std::int32_t randomId() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::int32_t>(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max())(generator);
}

// Every record of the options names the member a failure concerns, and looks at its fields in
// the order of its table.
constexpr json_read::RecordRules kMapRules{.expected = json_read::kMap};

// No row is required, so an empty map is a valid set of fields with every member unset. The table
// also acts as a reader: the interval schedule below passes it where other rows pass a function,
// which extends the path to, for example, schedule.interval.interval.hour.
const Record<ScheduleFields> kScheduleFields{kMapRules,
                                             {
                                                 {"year", &ScheduleFields::year, json_read::readU32},
                                                 {"month", &ScheduleFields::month, json_read::readU32},
                                                 {"day", &ScheduleFields::day, json_read::readU32},
                                                 {"weekday", &ScheduleFields::weekday, json_read::readU32},
                                                 {"hour", &ScheduleFields::hour, json_read::readU32},
                                                 {"minute", &ScheduleFields::minute, json_read::readU32},
                                                 {"second", &ScheduleFields::second, json_read::readU32},
                                             }};

// The text is matched without regard to case; an unknown one is not placed at its member.
json_read::Result<EveryKind> readEveryKind(const Json& value, std::string_view path) {
  // Entries must be written in lower case, because the page's text is lowered before the
  // comparison and an entry with a capital could never match.
  static constexpr std::pair<std::string_view, EveryKind> kinds[] = {
      {"year", EveryKind::Year},     {"month", EveryKind::Month},   {"twoweeks", EveryKind::TwoWeeks},
      {"week", EveryKind::Week},     {"day", EveryKind::Day},       {"hour", EveryKind::Hour},
      {"minute", EveryKind::Minute}, {"second", EveryKind::Second},
  };
  auto text = readString(value);
  // Only a value that is not a string gets the path here, so {"interval": 3} is reported at
  // schedule.every.interval.
  if (!text) return std::unexpected(json_read::forMember(text.error(), path));
  std::string lower = *text;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of non-ASCII text become where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, kind] : kinds)
    if (lower == name) return kind;
  // Quotes the text as the page wrote it, not the lowered copy.
  return std::unexpected(fmt::format("unknown every kind '{}'", *text));
}

// allowWhileIdle, which every kind has, is looked at before the kind's own members. Null
// leaves a flag false, as if it were absent.
const Record<ScheduleAt> kScheduleAt{
    kMapRules,
    {
        {"allowWhileIdle", &ScheduleAt::allowWhileIdle, readBool, json_read::kNullMeansAbsent},
        {"date", &ScheduleAt::date, readString, kRequired},
        {"repeating", &ScheduleAt::repeating, readBool, json_read::kNullMeansAbsent},
    }};
// The outer interval names the kind of schedule and the inner one holds its fields, hence the
// repeated word in paths. The inner map must be there, though it may be empty.
const Record<ScheduleInterval> kScheduleInterval{
    kMapRules,
    {
        {"allowWhileIdle", &ScheduleInterval::allowWhileIdle, readBool, json_read::kNullMeansAbsent},
        {"interval", &ScheduleInterval::interval, kScheduleFields, kRequired},
    }};
// Since interval is required, the Day default of the struct never survives a successful read. A
// missing count stays unset, which keeps it distinct from a count of zero.
const Record<ScheduleEvery> kScheduleEvery{
    kMapRules,
    {
        {"allowWhileIdle", &ScheduleEvery::allowWhileIdle, readBool, json_read::kNullMeansAbsent},
        {"interval", &ScheduleEvery::interval, readEveryKind, kRequired},
        {"count", &ScheduleEvery::count, json_read::readU32},
    }};

// A map with exactly one member, whose key names the kind of schedule.
json_read::Result<NotificationSchedule> readSchedule(const Json& value, std::string_view path) {
  static constexpr std::string_view kKinds[] = {"at", "interval", "every"};
  if (!value.is_object()) return std::unexpected(typeError(path, json_read::kMap, value));
  // This check must come before begin() is used below, since an empty object has no first member
  // to take a key from. It also refuses two kinds given together, rather than picking one by key
  // order.
  if (value.size() != 1)
    return std::unexpected(
        json_read::forMember(json_read::invalidValue(value, "exactly one of `at`, `interval`, `every`"), path));
  const std::string& kind = value.begin().key();
  const Json& inner = value.begin().value();
  // The kind becomes part of the path, so {"at": {}} under schedule is reported as a missing
  // schedule.at.date.
  const std::string at = fmt::format("{}.{}", path, kind);
  if (kind == "at") return kScheduleAt(inner, at);
  if (kind == "interval") return kScheduleInterval(inner, at);
  if (kind == "every") return kScheduleEvery(inner, at);
  // kKinds only feeds this message; the branches above do the choosing. A new kind therefore needs
  // an entry there, a branch here and an alternative in the variant. The error is placed at the
  // schedule itself, because the unknown key is not a member of it.
  return std::unexpected(json_read::forMember(json_read::unknownVariant(kind, kKinds), path));
}

// An empty array gives an empty list. One bad element refuses the whole list, and the lines read
// before it are discarded.
json_read::Result<std::vector<std::string>> readInboxLines(const Json& value, std::string_view path) {
  if (!value.is_array()) return std::unexpected(typeError(path, "a sequence of strings", value));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto line = readString(value[i]);
    // The index is counted from zero, so ["a", 2] fails at inboxLines[1].
    if (!line) return std::unexpected(json_read::forMember(line.error(), fmt::format("{}[{}]", path, i)));
    lines.push_back(std::move(*line));
  }
  return lines;
}

json_read::Result<std::string> readAbsoluteUrl(const Json& value) {
  auto text = readString(value);
  if (!text) return text;
  // Parsing without a base accepts only absolute URLs.
  if (auto parsed = url::parse(*text); !parsed)
    return std::unexpected(json_read::invalidValue(value, parsed.error().message));
  // Parsing serves only as a check: the page's own spelling of the URL is returned, not a
  // normalised form.
  return text;
}

const Record<NotificationAttachment> kAttachment{kMapRules,
                                                 {
                                                     {"id", &NotificationAttachment::id, readString, kRequired},
                                                     {"url", &NotificationAttachment::url, readAbsoluteUrl, kRequired},
                                                 }};

// Reads the elements in order and stops at the first bad one, so a later faulty attachment is not
// reported until the earlier one is corrected.
json_read::Result<std::vector<NotificationAttachment>> readAttachments(const Json& value, std::string_view path) {
  if (!value.is_array()) return std::unexpected(typeError(path, "a sequence of attachments", value));
  std::vector<NotificationAttachment> attachments;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto attachment = kAttachment(value[i], fmt::format("{}[{}]", path, i));
    // The element's path went into the table call, so the error already names a place such as
    // attachments[0].url and is passed on without wrapping it again.
    if (!attachment) return std::unexpected(std::move(attachment.error()));
    attachments.push_back(std::move(*attachment));
  }
  return attachments;
}

json_read::Result<std::map<std::string, Json>> readExtra(const Json& value) {
  if (!value.is_object()) return std::unexpected(json_read::invalidType(value, json_read::kMap));
  std::map<std::string, Json> extra;
  // Values are copied as raw JSON of whatever type, nulls included; only the outer map is checked.
  for (const auto& [key, item] : value.items()) extra.emplace(key, item);
  return extra;
}

// The table's order is also the order of the positional form (the index is the element's). The
// std::optional members take null for none and must be there in the positional form; the others
// have a default, may be left off the end of an array, and refuse null.
using N = NotificationOptions;
// Moving or inserting a row changes what an array from a page means, as well as which failure is
// reported first. Fifteen elements are the shortest accepted array: it ends at iconColor [14], the
// last row that must be present. The defaulted groupSummary [9] and inboxLines [11] sit before
// that point, so an array cannot leave them out.
const Record<NotificationOptions> kOptions{kMapRules,
                                           {
                                               {"id", &N::id, json_read::readI32},                 // [0]
                                               {"channelId", &N::channelId, readString},           // [1]
                                               {"title", &N::title, readString},                   // [2]
                                               {"body", &N::body, readString},                     // [3]
                                               {"schedule", &N::schedule, readSchedule},           // [4]
                                               {"largeBody", &N::largeBody, readString},           // [5]
                                               {"summary", &N::summary, readString},               // [6]
                                               {"actionTypeId", &N::actionTypeId, readString},     // [7]
                                               {"group", &N::group, readString},                   // [8]
                                               {"groupSummary", &N::groupSummary, readBool},       // [9]
                                               {"sound", &N::sound, readString},                   // [10]
                                               {"inboxLines", &N::inboxLines, readInboxLines},     // [11]
                                               {"icon", &N::icon, readString},                     // [12]
                                               {"largeIcon", &N::largeIcon, readString},           // [13]
                                               {"iconColor", &N::iconColor, readString},           // [14]
                                               {"attachments", &N::attachments, readAttachments},  // [15]
                                               {"extra", &N::extra, readExtra},                    // [16]
                                               {"ongoing", &N::ongoing, readBool},                 // [17]
                                               {"autoCancel", &N::autoCancel, readBool},           // [18]
                                               {"silent", &N::silent, readBool},                   // [19]
                                           }};

}  // namespace

// Fills one record in place from either form. Anything else, null included, is refused under the
// name options, since there is no member to blame yet.
std::expected<NotificationOptions, std::string> parseNotificationOptions(const nlohmann::json& value) {
  NotificationOptions options;
  // Drawn before reading, so that an id the record gives replaces it.
  options.id = randomId();
  json_read::Result<void> read;
  if (value.is_object())
    read = kOptions.read(value, options);
  else if (value.is_array())
    read = kOptions.readSequence(value, options, "NotificationOptions");
  else
    return std::unexpected(typeError("options", "a map or a sequence", value));
  // Members read before the failure are dropped with the local record, so a caller gets either a
  // complete record or a message.
  if (!read) return std::unexpected(std::move(read.error()));
  return options;
}

}  // namespace orvane::notification
