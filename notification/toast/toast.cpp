/*
 * Turns a notification into the XML of a Windows toast in two steps. buildToastContent makes the
 * fragments, and renderToastDocument sets them into a fixed frame that depends on the Windows
 * version. The application id travels with the fragments but does not enter the document.
 */
#include "notification/toast/toast.hpp"

#include <array>

#include <fmt/format.h>

#include "base/markup/markup.hpp"

namespace orvane::notification {

namespace {

// Escaping happens here, so callers pass plain text. An absent text still gives an element: id 2
// becomes <text id="2"></text>.
std::string textElement(int id, const std::optional<std::string>& text) {
  return fmt::format("<text id=\"{}\">{}</text>", id, text ? markup::escape(*text) : std::string());
}

}  // namespace

// The name is inserted as it stands, so it must already be valid inside an attribute. Looping
// sounds need the extra name part: Alarm2 becomes Notification.Looping.Alarm2.
std::string audioElement(const NotificationSound& sound) {
  switch (sound.kind) {
    case NotificationSound::Kind::SystemDefault: return {};
    case NotificationSound::Kind::Named:
      return fmt::format("<audio src=\"ms-winsoundevent:Notification.{}\" />", sound.name);
    case NotificationSound::Kind::Looping:
      return fmt::format("<audio src=\"ms-winsoundevent:Notification.Looping.{}\" />", sound.name);
    case NotificationSound::Kind::Silent: break;
  }
  return "<audio silent=\"true\" />";
}

// The scenario, image, progress and action fields stay empty; renderToastDocument keeps their
// places.
ToastContent buildToastContent(const DesktopNotification& notification, std::string applicationId) {
  ToastContent content;
  content.applicationId = std::move(applicationId);
  content.durationAttribute = "duration=\"short\"";
  content.titleElement = textElement(1, notification.title);
  content.subtitleElement = textElement(2, std::nullopt);
  content.bodyElement = textElement(3, notification.body);
  content.audioElement = audioElement(soundFor(notification.sound));
  return content;
}

std::string_view bindingTemplateFor(unsigned osMajorVersion) {
  return osMajorVersion > 6 ? "ToastGeneric" : "ToastText04";
}

std::string renderToastDocument(const ToastContent& content, unsigned osMajorVersion) {
  struct Line {
    int indent;
    std::string text;
  };
  // An empty fragment keeps its row as bare indentation, so the row count does not depend on the
  // content. The three text elements share one row.
  const std::array<Line, 11> lines = {{
      {0, fmt::format("<toast {} {}>", content.durationAttribute, content.scenarioAttribute)},
      {16, "<visual>"},
      {20, fmt::format("<binding template=\"{}\">", bindingTemplateFor(osMajorVersion))},
      {24, content.imageSlot},
      {24, content.titleElement + content.subtitleElement + content.bodyElement},
      {24, content.progressSlot},
      {20, "</binding>"},
      {16, "</visual>"},
      {16, content.audioElement},
      {16, content.actionSlot},
      {12, "</toast>"},
  }};
  std::string document;
  for (const Line& line : lines) {
    // The line feed goes before every row but the first. The first row is never empty, so an empty
    // document marks it reliably.
    if (!document.empty()) document += '\n';
    document.append(static_cast<std::size_t>(line.indent), ' ');
    document += line.text;
  }
  return document;
}

// The leading backslash makes `build` a whole folder name, so a path ending in \mybuild\release
// does not match. A trailing backslash also prevents a match.
bool isDevelopmentBuildDirectory(std::string_view executableDirectory) {
  return executableDirectory.ends_with("\\build\\debug") || executableDirectory.ends_with("\\build\\release");
}

std::string toastApplicationId(std::string_view executableDirectory, std::string_view identifier) {
  if (isDevelopmentBuildDirectory(executableDirectory)) return std::string(kDevelopmentToastAppId);
  return std::string(identifier);
}

}  // namespace orvane::notification
