#pragma once
// Delivery of one toast: the notifier works out the application id on the caller's thread
// and hands the rest to a worker; the worker writes the document and makes the five
// runtime calls, stopping at the first that fails. Nothing after queueing is reported to
// the page; the outcome exists for the tests.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "notification/delivery/notifier.hpp"
#include "platform/toast-delivery/activation.hpp"

namespace orvane::windows {

// The runtime operations one toast needs, in the order they are made. An instance belongs to
// one toast and keeps what each call made for the next (document, toast, notifier).
class ToastRuntime {
 public:
  virtual ~ToastRuntime() = default;
  // Activates an empty Windows.Data.Xml.Dom.XmlDocument.
  virtual HResult createDocument() = 0;
  // IXmlDocumentIO::LoadXml on that document.
  virtual HResult loadXml(std::string_view text) = 0;
  // The ToastNotification factory's CreateToastNotification with the loaded document.
  virtual HResult createNotification() = 0;
  // ToastNotificationManager's CreateToastNotifierWithId.
  virtual HResult createNotifier(std::string_view applicationId) = 0;
  // IToastNotifier::Show with the toast.
  virtual HResult show() = 0;
};

enum class ToastStep { CreateDocument, LoadXml, CreateNotification, CreateNotifier, Show };

std::string_view toastStepName(ToastStep step);

struct ToastOutcome {
  // The call that failed and ended the work; none when the toast was handed to Show.
  std::optional<ToastStep> failedStep;
  HResult result = kSucceeded;
};

using Pause = std::function<void(std::chrono::milliseconds)>;

// The worker's part: content and document from the notification, then the runtime calls.
// `osMajorVersion` is asked after the document exists, as the binding template depends on
// it. After Show, whatever it answered, the worker pauses 10 ms.
ToastOutcome deliverToast(ToastRuntime& runtime, const notification::DesktopNotification& notification,
                          std::string applicationId, const std::function<unsigned()>& osMajorVersion,
                          const Pause& pause);

// The folder part of a Windows executable path, without the separator before the file name.
std::string_view executableDirectory(std::string_view executablePath);

struct ToastNotifierParts {
  // The program's own path, asked once per process; the failure is the system's message.
  std::function<const std::expected<std::string, std::string>&()> executablePath;
  // Runs a task detached on the host's asynchronous worker pool.
  std::function<void(std::function<void()>)> spawn;
  // A fresh runtime for each toast.
  std::function<std::unique_ptr<ToastRuntime>()> makeRuntime;
  std::function<unsigned()> osMajorVersion;
  Pause pause;
  // Told how each toast's work ended; tests only, the program leaves it empty.
  std::function<void(const ToastOutcome&)> onToastEnded;
};

class ToastNotifier final : public notification::Notifier {
 public:
  explicit ToastNotifier(ToastNotifierParts parts);

  // Fails only when the executable path is unknown; then no work is started.
  std::expected<void, std::string> deliver(const notification::DesktopNotification& notification) override;

 private:
  ToastNotifierParts parts_;
};

}  // namespace orvane::windows
