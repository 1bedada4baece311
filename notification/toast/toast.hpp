#pragma once
// The text of a Windows toast notification: the sound choice, the XML document and the
// application id it is shown under. Pure string work, so it is built and tested everywhere;
// the Windows delivery only feeds the result to the system's toast classes.

#include <optional>
#include <string>
#include <string_view>

#include "notification/delivery/desktop_notification.hpp"
#include "notification/delivery/sound.hpp"

namespace orvane::notification {

// The audio element for a sound; empty for the system default so that Windows plays its own.
std::string audioElement(const NotificationSound& sound);

// Every field except the application id is a ready-made XML fragment.
struct ToastContent {
  std::string applicationId;
  std::string durationAttribute;
  std::string scenarioAttribute;
  std::string titleElement;
  std::string subtitleElement;
  std::string bodyElement;
  std::string audioElement;
  std::string imageSlot;
  std::string progressSlot;
  std::string actionSlot;
};

ToastContent buildToastContent(const DesktopNotification& notification, std::string applicationId);

// "ToastGeneric" from Windows 10 on (major version above 6), "ToastText04" before.
std::string_view bindingTemplateFor(unsigned osMajorVersion);

// The eleven-line toast document, lines joined by "\n" without a final line feed.
std::string renderToastDocument(const ToastContent& content, unsigned osMajorVersion);

// The id of Windows PowerShell, under which a development build shows its toasts because
// its own identifier is not registered with Windows.
inline constexpr std::string_view kDevelopmentToastAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// True when the executable's directory ends with the build tool's debug or release output
// folder, compared exactly (backslashes, lower case).
bool isDevelopmentBuildDirectory(std::string_view executableDirectory);

// The application id for toasts of a program started from `executableDirectory`.
std::string toastApplicationId(std::string_view executableDirectory, std::string_view identifier);

}  // namespace orvane::notification
