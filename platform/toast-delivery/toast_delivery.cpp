/*
 * Splits delivery between two threads. The caller's thread resolves the executable path, derives
 * the application id from its folder and queues a task; the task makes a fresh runtime and lets
 * deliverToast drive it call by call. A failure before queueing goes back to the caller as text,
 * while a failure after it ends up in the ToastOutcome given to onToastEnded.
 */
#include "platform/toast-delivery/toast_delivery.hpp"

#include <utility>

#include "notification/toast/toast.hpp"

namespace orvane::windows {

std::string_view toastStepName(ToastStep step) {
  switch (step) {
    case ToastStep::CreateDocument: return "create document";
    case ToastStep::LoadXml: return "load XML";
    case ToastStep::CreateNotification: return "create notification";
    case ToastStep::CreateNotifier: return "create notifier";
    case ToastStep::Show: return "show";
  }
  return "unknown";
}

ToastOutcome deliverToast(ToastRuntime& runtime, const notification::DesktopNotification& notification,
                          std::string applicationId, const std::function<unsigned()>& osMajorVersion,
                          const Pause& pause) {
  // The id moves into the content here, so the later createNotifier call must take it from there
  // and not from the emptied parameter.
  const notification::ToastContent content = notification::buildToastContent(notification, std::move(applicationId));
  if (HResult r = runtime.createDocument(); failed(r)) return {ToastStep::CreateDocument, r};
  const std::string document = notification::renderToastDocument(content, osMajorVersion());
  if (HResult r = runtime.loadXml(document); failed(r)) return {ToastStep::LoadXml, r};
  if (HResult r = runtime.createNotification(); failed(r)) return {ToastStep::CreateNotification, r};
  if (HResult r = runtime.createNotifier(content.applicationId); failed(r)) return {ToastStep::CreateNotifier, r};
  // Show's answer changes nothing: the pause comes either way, and nobody reads the result
  // but the tests.
  const HResult shown = runtime.show();
  pause(std::chrono::milliseconds(10));
  if (failed(shown)) return {ToastStep::Show, shown};
  return {std::nullopt, shown};
}

std::string_view executableDirectory(std::string_view executablePath) {
  // Either separator ends the folder: "C:\a\b\x.exe" gives "C:\a\b". The result is a view into the
  // argument and must not outlive it.
  const auto separator = executablePath.find_last_of("\\/");
  if (separator == std::string_view::npos) return {};
  return executablePath.substr(0, separator);
}

ToastNotifier::ToastNotifier(ToastNotifierParts parts) : parts_(std::move(parts)) {}

std::expected<void, std::string> ToastNotifier::deliver(const notification::DesktopNotification& notification) {
  const std::expected<std::string, std::string>& path = parts_.executablePath();
  if (!path) return std::unexpected(path.error());
  std::string applicationId = notification::toastApplicationId(executableDirectory(*path), notification.identifier);
  // The task owns copies of everything it reads: the notifier may be gone when it runs.
  parts_.spawn([parts = parts_, notification, applicationId = std::move(applicationId)]() mutable {
    // The lambda is mutable so that the id can be moved out below, which makes the task good for
    // one run.
    std::unique_ptr<ToastRuntime> runtime = parts.makeRuntime();
    ToastOutcome outcome =
        deliverToast(*runtime, notification, std::move(applicationId), parts.osMajorVersion, parts.pause);
    // Calling an empty std::function throws, hence the test first.
    if (parts.onToastEnded) parts.onToastEnded(outcome);
  });
  return {};
}

}  // namespace orvane::windows
