/*
 * Exercises the options parser through its one public function, feeding it JSON text or arrays
 * built in place. The object form is checked for values, absence, limits and refusals, and the
 * positional form for order and length. Refusals are mostly matched on the fragment that names the
 * member, which leaves the rest of the wording free to change; the few messages compared whole are
 * fixed by these tests.
 */
#include "notification/plugin/options.hpp"

#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::notification {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Gives each field a value different from its default, so a row missing from the table or tied to
// the wrong member can show up. The mixed-case TwoWeeks covers matching without regard to case,
// and notAField shows that unknown members are ignored.
TEST(NotificationOptions, ReadsEveryFieldOfTheObjectForm) {
  auto options = parseNotificationOptions(json::parse(R"({
    "id": -7, "channelId": "c", "title": "T", "body": "B",
    "schedule": {"every": {"interval": "TwoWeeks", "count": 2, "allowWhileIdle": true}},
    "largeBody": "LB", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
    "sound": "Mail", "inboxLines": ["one", "two"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
    "attachments": [{"id": "a", "url": "https://example.com/x.png"}],
    "extra": {"k": [1, null]}, "ongoing": true, "autoCancel": true, "silent": true,
    "notAField": {"ignored": true}
  })"));
  // The streamed error() is evaluated only when the assertion fails, which is also the only time
  // the result holds an error.
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->id, -7);
  EXPECT_EQ(options->title, "T");
  EXPECT_EQ(options->body, "B");
  EXPECT_EQ(options->sound, "Mail");
  EXPECT_EQ(options->icon, "i");
  ASSERT_TRUE(options->schedule);
  // get_if gives null when the variant holds another kind, so the pointer is asserted before it is
  // used.
  auto* every = std::get_if<ScheduleEvery>(&*options->schedule);
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(every->interval, EveryKind::TwoWeeks);
  EXPECT_EQ(every->count, 2u);
  EXPECT_TRUE(options->groupSummary && options->ongoing && options->autoCancel && options->silent);
  EXPECT_EQ(options->inboxLines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(options->attachments.size(), 1u);
  EXPECT_EQ(options->attachments[0].url, "https://example.com/x.png");
  EXPECT_EQ(options->extra.at("k"), json::parse("[1, null]"));
}

// Separates three inputs: null and a missing key both leave an optional unset, while an empty
// string is a value.
TEST(NotificationOptions, NullAndAbsenceMeanNoneForOptionalFields) {
  auto options = parseNotificationOptions(json::parse(R"({"title": null, "sound": null, "schedule": null})"));
  ASSERT_TRUE(options) << options.error();
  EXPECT_FALSE(options->title);
  EXPECT_FALSE(options->sound);
  EXPECT_FALSE(options->schedule);

  auto empty = parseNotificationOptions(json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->title);
  EXPECT_FALSE(empty->groupSummary);
  EXPECT_TRUE(empty->attachments.empty());

  // The difference reaches the desktop: the product name replaces only an unset title, so a page
  // that sends "" keeps its empty one.
  auto emptyTitle = parseNotificationOptions(json::parse(R"({"title": ""})"));
  ASSERT_TRUE(emptyTitle);
  EXPECT_EQ(emptyTitle->title, "");
}

TEST(NotificationOptions, AbsentIdIsDrawnAtRandom) {
  // Identical results from many draws would mean the id is a constant, not a random value.
  std::set<std::int32_t> ids;
  for (int i = 0; i < 8; ++i) ids.insert(parseNotificationOptions(json::object())->id);
  // Asks only for two different values, not eight, because random draws may repeat. All eight
  // agreeing by chance would need seven matches at one in 2^32 each.
  EXPECT_GT(ids.size(), 1u);
}

// The ids are the two ends of the signed 32-bit range; the refusal test below starts one step
// beyond each. The other entries show how little is demanded of some values: the date "d" and an
// icon that is no path pass, as both are read as plain strings.
TEST(NotificationOptions, AcceptsTheSignedThirtyTwoBitRangeAndScheduleKinds) {
  const char* accepted[] = {
      R"({"id": 2147483647})",
      R"({"id": -2147483648})",
      R"({"schedule": {"at": {"date": "2030-01-01T00:00:00Z", "repeating": false}}})",
      R"({"schedule": {"at": {"date": "d", "repeating": null, "allowWhileIdle": null}}})",
      R"({"schedule": {"interval": {"interval": {"hour": 9, "minute": 30, "weekday": null}}}})",
      R"({"schedule": {"every": {"interval": "MINUTE"}}})",
      R"({"attachments": [{"id": "a", "url": "file:///tmp/a.png"}]})",
      R"({"icon": "not even a path", "extra": {}})",
  };
  for (const char* text : accepted) {
    auto options = parseNotificationOptions(json::parse(text));
    EXPECT_TRUE(options) << text << ": " << options.error();
  }
}

// Each case pairs an input with the backquoted name its message must contain. Nested names carry
// the full path with element indexes, so these cases also fix how paths are built.
TEST(NotificationOptions, RefusesWrongTypesWithAMessageNamingTheField) {
  // Some pairs mark a boundary: 1.0 is refused as an id although it is whole, and null is refused
  // for silent although a schedule's flags accept it. For an unknown schedule kind the expected
  // name is the kind itself, not the member.
  struct Case {
    const char* options;
    const char* message;
  } cases[] = {
      {R"({"id": 2147483648})", "`id`"},
      {R"({"id": -2147483649})", "`id`"},
      {R"({"id": 1.5})", "`id`"},
      {R"({"id": 1.0})", "`id`"},
      {R"({"id": "1"})", "`id`"},
      {R"({"id": null})", "`id`"},
      {R"({"title": 5})", "`title`"},
      // The fields are looked at in the record's order, not the members' (key) order.
      {R"({"title": 5, "body": true})", "for `title`"},
      {R"({"body": true})", "`body`"},
      {R"({"sound": ["Mail"]})", "`sound`"},
      {R"({"groupSummary": "yes"})", "`groupSummary`"},
      {R"({"silent": null})", "`silent`"},
      {R"({"inboxLines": "a"})", "`inboxLines`"},
      {R"({"inboxLines": ["a", 2]})", "`inboxLines[1]`"},
      {R"({"extra": []})", "`extra`"},
      {R"({"attachments": {}})", "`attachments`"},
      {R"({"attachments": [{"id": "a"}]})", "`attachments[0].url`"},
      {R"({"attachments": [{"id": 1, "url": "https://x/"}]})", "`attachments[0].id`"},
      {R"({"attachments": [{"id": "a", "url": "relative/path.png"}]})", "`attachments[0].url`"},
      {R"({"schedule": "daily"})", "`schedule`"},
      {R"({"schedule": {}})", "`schedule`"},
      {R"({"schedule": {"at": {"date": "d"}, "every": {"interval": "day"}}})", "`schedule`"},
      {R"({"schedule": {"sometimes": {}}})", "`sometimes`"},
      {R"({"schedule": {"at": {"repeating": true}}})", "`schedule.at.date`"},
      {R"({"schedule": {"at": {"date": "d", "allowWhileIdle": 1}}})", "`schedule.at.allowWhileIdle`"},
      {R"({"schedule": {"interval": {"interval": {"hour": -1}}}})", "`schedule.interval.interval.hour`"},
      {R"({"schedule": {"every": {"interval": 3}}})", "`schedule.every.interval`"},
      {R"({"schedule": {"every": {"interval": "day", "count": "2"}}})", "`schedule.every.count`"},
      {R"("Hi")", "`options`"},
      {R"(null)", "`options`"},
  };
  for (const Case& c : cases) {
    auto options = parseNotificationOptions(json::parse(c.options));
    // Must be an ASSERT, since reading error() from a successful result is undefined. The message
    // check after it can be an EXPECT, so one wrong text does not hide the remaining cases.
    ASSERT_FALSE(options) << c.options;
    EXPECT_THAT(options.error(), HasSubstr(c.message)) << c.options;
  }
}

// Compares the whole message, so adding a path to it or quoting the lowered text would fail here.
TEST(NotificationOptions, UnknownEveryKindQuotesTheText) {
  auto options = parseNotificationOptions(json::parse(R"({"schedule": {"every": {"interval": "Fortnight"}}})"));
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error(), "unknown every kind 'Fortnight'");
}

// The positional form: index 0 id, 2 title, 3 body, 10 sound, 12 icon; positions 1 to 8,
// 10 and 12 to 14 must be present, the defaulted ones may be left off the end.
TEST(NotificationOptions, ArrayFormReadsByPosition) {
  // Fifteen elements, indexes 0 to 14, which is the shortest array that is accepted. The nulls
  // stand at optional members; index 9 and index 11 need real values because defaulted members
  // refuse null.
  json shortest = json::array({json(5), nullptr, "T", "B", nullptr, nullptr, nullptr, nullptr, nullptr, false, "SMS",
                               json::array(), "icon", nullptr, nullptr});
  auto options = parseNotificationOptions(shortest);
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->id, 5);
  EXPECT_EQ(options->title, "T");
  EXPECT_EQ(options->body, "B");
  EXPECT_EQ(options->sound, "SMS");
  EXPECT_EQ(options->icon, "icon");

  json full = shortest;
  // Appends indexes 15 to 19 in order: attachments, extra, ongoing, autoCancel and silent.
  // Checking silent, the last, shows that the positions line up to the end.
  for (json tail : {json::array(), json::object(), json(true), json(true), json(true)}) full.push_back(tail);
  auto fullOptions = parseNotificationOptions(full);
  ASSERT_TRUE(fullOptions) << fullOptions.error();
  EXPECT_TRUE(fullOptions->silent);

  json wrongType = shortest;
  // Index 3 is body; the error is expected to give the member's name even though the page sent
  // only a position.
  wrongType[3] = 7;
  auto refused = parseNotificationOptions(wrongType);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("`body`"));
}

TEST(NotificationOptions, ArrayFormLengthErrors) {
  json twenty = json::array({json(5),        nullptr, "T",     "B",           nullptr, nullptr, nullptr, nullptr,
                             nullptr,        false,   nullptr, json::array(), nullptr, nullptr, nullptr, json::array(),
                             json::object(), false,   false,   false});
  // Shows that the full array is valid, so the refusals below can come only from its changed
  // length.
  ASSERT_TRUE(parseNotificationOptions(twenty));

  // 14 is the longest length still refused, as it stops just before iconColor at index 13 plus
  // one. Zero is refused too, although an empty object is accepted.
  for (std::size_t length : {0u, 1u, 9u, 14u}) {
    json shorter(twenty.begin(), twenty.begin() + static_cast<std::ptrdiff_t>(length));
    auto options = parseNotificationOptions(shorter);
    ASSERT_FALSE(options) << length;
    EXPECT_EQ(options.error(),
              "invalid length " + std::to_string(length) + ", expected NotificationOptions with 20 elements");
  }

  json longer = twenty;
  // Even a null in a twenty-first place is refused rather than skipped, so surplus elements cannot
  // pass unnoticed.
  longer.push_back(nullptr);
  auto options = parseNotificationOptions(longer);
  ASSERT_FALSE(options);
  EXPECT_THAT(options.error(), HasSubstr("fewer elements in array"));
}

}  // namespace
}  // namespace orvane::notification
