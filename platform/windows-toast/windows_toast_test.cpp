#include "platform/windows-toast/windows_toast.hpp"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::windows {
namespace {

// Passes every call to the system and writes down what it asked and what came back.
class RecordingActivation final : public ActivationSystem {
 public:
  std::vector<std::string> calls;

  HResult activationFactory(std::string_view className, void** factory) override {
    HResult result = real_.activationFactory(className, factory);
    calls.push_back("activate " + std::string(className) + answer(result));
    return result;
  }
  HResult joinMultithreadedApartment() override {
    HResult result = real_.joinMultithreadedApartment();
    calls.push_back("join MTA" + answer(result));
    return result;
  }
  void* loadSystemLibrary(std::string_view fileName) override {
    void* library = real_.loadSystemLibrary(fileName);
    calls.push_back("load " + std::string(fileName) + (library ? ": loaded" : ": none"));
    return library;
  }
  HResult libraryActivationFactory(void* library, std::string_view className, void** factory) override {
    HResult result = real_.libraryActivationFactory(library, className, factory);
    calls.push_back("ask library for " + std::string(className) + answer(result));
    return result;
  }
  void releaseLibrary(void* library) override {
    calls.push_back("release");
    real_.releaseLibrary(library);
  }

 private:
  static std::string answer(HResult result) {
    char text[16];
    std::snprintf(text, sizeof text, ": %08lx", static_cast<unsigned long>(result));
    return text;
  }
  ActivationSystem& real_ = systemActivation();
};

// Passes each call to the system's runtime and keeps the names of those made.
class RecordingRuntime final : public ToastRuntime {
 public:
  RecordingRuntime(std::unique_ptr<ToastRuntime> real, std::vector<std::string>& calls)
      : real_(std::move(real)), calls_(calls) {}
  HResult createDocument() override { return record(ToastStep::CreateDocument, real_->createDocument()); }
  HResult loadXml(std::string_view text) override { return record(ToastStep::LoadXml, real_->loadXml(text)); }
  HResult createNotification() override { return record(ToastStep::CreateNotification, real_->createNotification()); }
  HResult createNotifier(std::string_view id) override {
    return record(ToastStep::CreateNotifier, real_->createNotifier(id));
  }
  HResult show() override { return record(ToastStep::Show, real_->show()); }

 private:
  HResult record(ToastStep step, HResult result) {
    calls_.emplace_back(toastStepName(step));
    return result;
  }
  std::unique_ptr<ToastRuntime> real_;
  std::vector<std::string>& calls_;
};

// Wine registers none of the toast or XML classes and has no component library for them:
// the fallback asks the system folder for each namespace's library and finds none.
TEST(SystemActivation, AClassWineDoesNotHaveIsLookedForInTheSystemFolderOnly) {
  std::vector<std::string> calls;
  HResult result = kSucceeded;
  // A worker of its own, as the pool's are: COM was never initialised on it.
  std::thread([&] {
    RecordingActivation activation;
    void* factory = nullptr;
    result = activateFactory(activation, "Windows.Data.Xml.Dom.XmlDocument", &factory);
    calls = activation.calls;
  }).join();
  EXPECT_EQ(result, kClassNotRegistered);
  // Wine answers "not registered" at once; a system that first says COM is missing must
  // have been joined to the apartment and asked once more before the libraries.
  std::vector<std::string> expectedStart = {"activate Windows.Data.Xml.Dom.XmlDocument: 80040154"};
  if (!calls.empty() && calls[0] == "activate Windows.Data.Xml.Dom.XmlDocument: 800401f0")
    expectedStart = {calls[0], "join MTA: 00000000", "activate Windows.Data.Xml.Dom.XmlDocument: 80040154"};
  std::vector<std::string> expected = expectedStart;
  for (const char* library : {"Windows.Data.Xml.Dom.dll", "Windows.Data.Xml.dll", "Windows.Data.dll", "Windows.dll"})
    expected.push_back(std::string("load ") + library + ": none");
  EXPECT_EQ(calls, expected);
}

TEST(SystemActivation, LoadsComponentLibrariesFromTheSystemFolderAlone) {
  ActivationSystem& activation = systemActivation();
  void* system = activation.loadSystemLibrary("kernel32.dll");
  EXPECT_NE(system, nullptr);
  if (system) activation.releaseLibrary(system);
  // The decoy beside this program is not taken, though the default search order finds it.
  EXPECT_EQ(activation.loadSystemLibrary("Windows.Data.Xml.Dom.dll"), nullptr);
  HMODULE decoy = LoadLibraryW(L"Windows.Data.Xml.Dom.dll");
  ASSERT_NE(decoy, nullptr) << "the decoy library is missing beside the test program";
  FreeLibrary(decoy);
}

// The program's notifier as the host runs it, on a thread of its own in place of the pool:
// deliver queues and succeeds; under wine the work then ends at the first call, quietly.
TEST(SystemToastNotifier, DeliverSucceedsAndTheWorkEndsAtTheDocumentUnderWine) {
  std::vector<std::string> calls;
  std::promise<ToastOutcome> ended;
  std::vector<std::thread> workers;
  ToastNotifierParts parts =
      systemToastParts([&](std::function<void()> task) { workers.emplace_back(std::move(task)); });
  auto makeSystemRuntime = parts.makeRuntime;
  parts.makeRuntime = [&calls, makeSystemRuntime] {
    return std::make_unique<RecordingRuntime>(makeSystemRuntime(), calls);
  };
  parts.onToastEnded = [&](const ToastOutcome& outcome) { ended.set_value(outcome); };
  ToastNotifier notifier(std::move(parts));

  notification::DesktopNotification toast;
  toast.identifier = "com.veltrax.orvane-terminal";
  toast.title = "Build finished";
  toast.body = "3 warnings";
  toast.sound = "Default";
  EXPECT_TRUE(notifier.deliver(toast).has_value());

  auto outcome = ended.get_future();
  // Only a guard against a hang; how long the work takes is not checked.
  ASSERT_EQ(outcome.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const ToastOutcome result = outcome.get();
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(result.failedStep, ToastStep::CreateDocument);
  EXPECT_EQ(result.result, kClassNotRegistered);
  EXPECT_EQ(calls, std::vector<std::string>{"create document"});
}

}  // namespace
}  // namespace orvane::windows
