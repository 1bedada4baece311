/*
 * Checks the toast text from notification to finished document, without any Windows call. One
 * golden document pins every space and line break; the other document tests split the result into
 * rows and look only at the row they are about. Sound names and application ids are checked
 * through tables of cases that include near misses.
 */
#include "notification/toast/toast.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::notification {
namespace {

// The struct is filled by position, so this order must follow the declaration of
// DesktopNotification. The fourth field is left absent and the sound comes last.
DesktopNotification notificationWith(std::optional<std::string> title, std::optional<std::string> body,
                                     std::optional<std::string> sound = std::nullopt) {
  return {"com.veltrax.orvane-terminal", std::move(title), std::move(body), std::nullopt, std::move(sound)};
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    // On the last line `end` is npos, and the huge count that `end - start` then gives is clipped
    // by substr to the end of the text. For "a\nb" the pieces are substr(0, 1) and then everything
    // from 2. An empty text gives one empty line.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// The blank before the first > is the place of the empty scenario attribute. Rows 4, 6 and 10 are
// the empty image, progress and action slots, which hold only their indentation of 24, 24 and 16
// spaces; an editor that trims trailing blanks inside the literals would break the comparison.
TEST(ToastDocument, GoldenDocumentForWindows10) {
  auto content = buildToastContent(notificationWith("Hi", "x", "Mail"), "com.veltrax.orvane-terminal");
  const std::string expected =
      "<toast duration=\"short\" >\n"
      "                <visual>\n"
      "                    <binding template=\"ToastGeneric\">\n"
      "                        \n"
      "                        <text id=\"1\">Hi</text><text id=\"2\"></text><text id=\"3\">x</text>\n"
      "                        \n"
      "                    </binding>\n"
      "                </visual>\n"
      "                <audio src=\"ms-winsoundevent:Notification.Mail\" />\n"
      "                \n"
      "            </toast>";
  EXPECT_EQ(renderToastDocument(content, 10), expected);
  EXPECT_EQ(content.applicationId, "com.veltrax.orvane-terminal");
}

// Absent texts must not remove their elements or shift the rows. Counted from 0, row 4 holds the
// texts and row 8 the audio element, which is the silent one because no sound was asked for.
TEST(ToastDocument, NoTitleOrBodyGivesEmptyTextElements) {
  auto lines = splitLines(renderToastDocument(buildToastContent(notificationWith({}, {}), "id"), 10));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[4], "                        <text id=\"1\"></text><text id=\"2\"></text><text id=\"3\"></text>");
  EXPECT_EQ(lines[8], "                <audio silent=\"true\" />");
}

// The version matters only when rendering, so one content serves all three cases. The values 6 and
// 7 lie on either side of the switch, and the binding is row 2 counted from 0.
TEST(ToastDocument, BindingTemplateFollowsTheMajorVersion) {
  auto content = buildToastContent(notificationWith("t", "b"), "id");
  struct Case {
    unsigned major;
    const char* line;
  } cases[] = {
      {6, "                    <binding template=\"ToastText04\">"},
      {7, "                    <binding template=\"ToastGeneric\">"},
      {10, "                    <binding template=\"ToastGeneric\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(splitLines(renderToastDocument(content, c.major))[2], c.line) << c.major;
}

// Names are case-sensitive, and an unknown one gives silence, not the system sound: "Default"
// yields no element, "default" a silent one. Numbered names are matched exactly, so Alarm2 and
// Alarm10 are known while Alarm1, Alarm11 and Alarm02 are not. "Looping.Alarm" shows that the part
// added for looping sounds cannot be supplied in the name.
TEST(ToastSound, AudioElementByName) {
  struct Case {
    std::optional<std::string> sound;
    std::string audio;
  } cases[] = {
      {std::nullopt, "<audio silent=\"true\" />"},
      {"Default", ""},
      {"default", "<audio silent=\"true\" />"},
      {"", "<audio silent=\"true\" />"},
      {"IM", "<audio src=\"ms-winsoundevent:Notification.IM\" />"},
      {"Mail", "<audio src=\"ms-winsoundevent:Notification.Mail\" />"},
      {"mail", "<audio silent=\"true\" />"},
      {"Reminder", "<audio src=\"ms-winsoundevent:Notification.Reminder\" />"},
      {"SMS", "<audio src=\"ms-winsoundevent:Notification.SMS\" />"},
      {"Alarm", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm\" />"},
      {"Alarm2", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm2\" />"},
      {"Alarm10", "<audio src=\"ms-winsoundevent:Notification.Looping.Alarm10\" />"},
      {"Call9", "<audio src=\"ms-winsoundevent:Notification.Looping.Call9\" />"},
      {"Alarm1", "<audio silent=\"true\" />"},
      {"Alarm11", "<audio silent=\"true\" />"},
      {"Alarm02", "<audio silent=\"true\" />"},
      {"Call100", "<audio silent=\"true\" />"},
      {"Looping.Alarm", "<audio silent=\"true\" />"},
  };
  for (const Case& c : cases) EXPECT_EQ(audioElement(soundFor(c.sound)), c.audio) << c.sound.value_or("(absent)");
}

// Each refused path differs from an accepted one in a single respect: letter case, slash
// direction, a longer folder name or a further folder below. An installed program's path keeps the
// app's own identifier.
TEST(ToastApplicationId, DevelopmentBuildDirectoriesUseTheFallbackId) {
  struct Case {
    const char* directory;
    bool development;
  } cases[] = {
      {"C:\\src\\orvane\\build\\release", true},       {"C:\\src\\orvane\\build\\debug", true},
      {"C:\\src\\orvane\\build\\Release", false},      {"C:\\src\\orvane\\Build\\release", false},
      {"C:/src/orvane/build/release", false},          {"C:\\src\\orvane\\mybuild\\release", false},
      {"C:\\src\\orvane\\build\\release\\bin", false}, {"C:\\Program Files\\Orvane Terminal", false},
  };
  for (const Case& c : cases) {
    std::string expected = c.development ? std::string(kDevelopmentToastAppId) : "com.veltrax.orvane-terminal";
    EXPECT_EQ(toastApplicationId(c.directory, "com.veltrax.orvane-terminal"), expected) << c.directory;
  }
  // Guards the escaped backslashes in the literal, each pair of which is one character: 38 for the
  // braced id, 18 for \WindowsPowerShell, 5 for \v1.0 and 15 for \powershell.exe make 76.
  EXPECT_EQ(kDevelopmentToastAppId.size(), 76u);
}

}  // namespace
}  // namespace orvane::notification
