/*
 * Checks buildNotifyRequest by comparing the fields of the request it returns, so no notification
 * server is needed. notificationWith supplies the input, and the capabilities argument varies per
 * test: `{}` stands for a server that reads no markup and shows no actions. The sound cases run
 * through soundFor too, so they depend on its rules as well as on soundThemeName.
 */
#include "platform/dbus-notifier/notify_request.hpp"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

// Identifier and icon are fixed; leaving out the sound gives a notification without one, which is
// expected to be silent.
notification::DesktopNotification notificationWith(std::optional<std::string> title, std::optional<std::string> body,
                                                   std::optional<std::string> sound = std::nullopt) {
  return {"com.veltrax.orvane-terminal", std::move(title), std::move(body), "icon.png", std::move(sound)};
}

TEST(NotifyRequest, FixedArgumentsAndTexts) {
  NotifyRequest request = buildNotifyRequest(notificationWith("Hi", "x"), {});
  EXPECT_EQ(request.appName, "Orvane Terminal");
  EXPECT_EQ(request.replacesId, 0u);
  // The page's icon is not a file the desktop could load, so it is never passed on.
  EXPECT_EQ(request.appIcon, "");
  EXPECT_EQ(request.summary, "Hi");
  EXPECT_EQ(request.body, "x");
  EXPECT_TRUE(request.actions.empty());
  EXPECT_EQ(request.expireTimeout, -1);
  // An ASSERT, because reading hints[0] of an empty list would be undefined behaviour.
  ASSERT_FALSE(request.hints.empty());
  EXPECT_EQ(request.hints[0], (NotifyHint{"desktop-entry", "com.veltrax.orvane-terminal"}));

  NotifyRequest empty = buildNotifyRequest(notificationWith(std::nullopt, std::nullopt), {});
  EXPECT_EQ(empty.summary, "");
  EXPECT_EQ(empty.body, "");
}

TEST(NotifyRequest, BodyIsEscapedOnlyForServersThatReadMarkup) {
  const std::string body = "<b>bold</b> & \"quoted\" 'text'";
  // Without bodyMarkup the tags must arrive unchanged, or the user would see entities such as
  // "&lt;" in the text.
  EXPECT_EQ(buildNotifyRequest(notificationWith("<i>t</i>", body), {}).body, body);
  NotifyRequest escaped = buildNotifyRequest(notificationWith("<i>t</i>", body), {.bodyMarkup = true});
  EXPECT_EQ(escaped.body, "&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; &apos;text&apos;");
  // The summary is plain text in every server.
  EXPECT_EQ(escaped.summary, "<i>t</i>");
}

// Names are case-sensitive: "default" is expected to be silent, while "Default" leaves the choice
// to the server and adds no hint. "Alarm10" has a sound, "Alarm11" does not.
TEST(NotifyRequest, SoundHints) {
  struct Case {
    std::optional<std::string> sound;
    // Empty means that "desktop-entry" is the only hint expected.
    std::optional<NotifyHint> hint;
  } cases[] = {
      {std::nullopt, NotifyHint{"suppress-sound", true}},
      {"default", NotifyHint{"suppress-sound", true}},
      {"", NotifyHint{"suppress-sound", true}},
      {"Alarm11", NotifyHint{"suppress-sound", true}},
      {"Default", std::nullopt},
      {"Mail", NotifyHint{"sound-name", "message-new-email"}},
      {"IM", NotifyHint{"sound-name", "message-new-instant"}},
      {"SMS", NotifyHint{"sound-name", "message-new-instant"}},
      {"Reminder", NotifyHint{"sound-name", "alarm-clock-elapsed"}},
      {"Alarm", NotifyHint{"sound-name", "alarm-clock-elapsed"}},
      {"Alarm10", NotifyHint{"sound-name", "alarm-clock-elapsed"}},
      {"Call", NotifyHint{"sound-name", "phone-incoming-call"}},
      {"Call7", NotifyHint{"sound-name", "phone-incoming-call"}},
  };
  for (const Case& c : cases) {
    NotifyRequest request = buildNotifyRequest(notificationWith("t", "b", c.sound), {});
    std::vector<NotifyHint> expected = {{"desktop-entry", "com.veltrax.orvane-terminal"}};
    if (c.hint) expected.push_back(*c.hint);
    // Comparing the whole list also catches an extra hint or a changed order.
    EXPECT_EQ(request.hints, expected) << c.sound.value_or("(absent)");
  }
}

TEST(NotifyRequest, ActionsOnlyForServersThatShowThem) {
  // The "default" entry stands in the middle, so the test also shows that skipping it keeps the
  // button after it.
  const NotificationAction buttons[] = {{"open", "Open"}, {"default", "Not twice"}, {"show", "Show in folder"}};
  EXPECT_TRUE(buildNotifyRequest(notificationWith("t", "b"), {.bodyMarkup = true}, buttons).actions.empty());
  // Every notification of a server with actions can be clicked; a given default action is
  // not sent a second time.
  EXPECT_EQ(buildNotifyRequest(notificationWith("t", "b"), {.actions = true}).actions,
            (std::vector<std::string>{"default", "Show"}));
  EXPECT_EQ(buildNotifyRequest(notificationWith("t", "b"), {.actions = true}, buttons).actions,
            (std::vector<std::string>{"default", "Show", "open", "Open", "show", "Show in folder"}));
}

}  // namespace
}  // namespace orvane::platform
