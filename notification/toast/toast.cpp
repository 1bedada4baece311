#include "notification/toast/toast.hpp"

#include <array>

#include <fmt/format.h>

namespace orvane::notification {

namespace {

constexpr std::array<std::string_view, 4> kNamedSounds = {"IM", "Mail", "Reminder", "SMS"};

bool isLoopingSound(std::string_view name) {
  for (std::string_view family : {std::string_view("Alarm"), std::string_view("Call")}) {
    if (!name.starts_with(family)) continue;
    std::string_view suffix = name.substr(family.size());
    if (suffix.empty() || suffix == "10") return true;
    if (suffix.size() == 1 && suffix[0] >= '2' && suffix[0] <= '9') return true;
  }
  return false;
}

std::string textElement(int id, const std::optional<std::string>& text) {
  return fmt::format("<text id=\"{}\">{}</text>", id, text ? escapeXml(*text) : std::string());
}

}  // namespace

ToastSound toastSoundFor(const std::optional<std::string>& name) {
  if (!name) return {};
  if (*name == "Default") return {ToastSound::Kind::SystemDefault, {}};
  for (std::string_view named : kNamedSounds)
    if (*name == named) return {ToastSound::Kind::Named, *name};
  if (isLoopingSound(*name)) return {ToastSound::Kind::Looping, *name};
  return {};
}

std::string audioElement(const ToastSound& sound) {
  switch (sound.kind) {
    case ToastSound::Kind::SystemDefault: return {};
    case ToastSound::Kind::Named: return fmt::format("<audio src=\"ms-winsoundevent:Notification.{}\" />", sound.name);
    case ToastSound::Kind::Looping:
      return fmt::format("<audio src=\"ms-winsoundevent:Notification.Looping.{}\" />", sound.name);
    case ToastSound::Kind::Silent: break;
  }
  return "<audio silent=\"true\" />";
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

ToastContent buildToastContent(const DesktopNotification& notification, std::string applicationId) {
  ToastContent content;
  content.applicationId = std::move(applicationId);
  content.durationAttribute = "duration=\"short\"";
  content.titleElement = textElement(1, notification.title);
  content.subtitleElement = textElement(2, std::nullopt);
  content.bodyElement = textElement(3, notification.body);
  content.audioElement = audioElement(toastSoundFor(notification.sound));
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
    if (!document.empty()) document += '\n';
    document.append(static_cast<std::size_t>(line.indent), ' ');
    document += line.text;
  }
  return document;
}

bool isDevelopmentBuildDirectory(std::string_view executableDirectory) {
  return executableDirectory.ends_with("\\build\\debug") || executableDirectory.ends_with("\\build\\release");
}

std::string toastApplicationId(std::string_view executableDirectory, std::string_view identifier) {
  if (isDevelopmentBuildDirectory(executableDirectory)) return std::string(kDevelopmentToastAppId);
  return std::string(identifier);
}

}  // namespace orvane::notification
