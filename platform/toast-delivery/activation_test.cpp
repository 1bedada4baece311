#include "platform/toast-delivery/activation.hpp"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::windows {
namespace {

constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005u);
constexpr std::string_view kToastClass = "Windows.UI.Notifications.ToastNotification";

int runtimeFactory = 0;
int libraryFactory = 0;

// Answers from a script and writes down every call, so a case states the whole exchange.
class RecordingSystem final : public ActivationSystem {
 public:
  std::deque<HResult> activationAnswers;
  HResult joinAnswer = kSucceeded;
  // Libraries the system folder holds, with what their export answers.
  std::map<std::string, HResult> libraries;
  std::vector<std::string> calls;

  HResult activationFactory(std::string_view className, void** factory) override {
    calls.push_back("activate " + std::string(className));
    HResult answer = activationAnswers.empty() ? kClassNotRegistered : activationAnswers.front();
    if (!activationAnswers.empty()) activationAnswers.pop_front();
    if (!failed(answer)) *factory = &runtimeFactory;
    return answer;
  }
  HResult joinMultithreadedApartment() override {
    calls.push_back("join MTA");
    return joinAnswer;
  }
  void* loadSystemLibrary(std::string_view fileName) override {
    calls.push_back("load " + std::string(fileName));
    auto found = libraries.find(std::string(fileName));
    return found == libraries.end() ? nullptr : &*found;
  }
  HResult libraryActivationFactory(void* library, std::string_view className, void** factory) override {
    auto& entry = *static_cast<std::pair<const std::string, HResult>*>(library);
    calls.push_back("ask " + entry.first + " for " + std::string(className));
    if (!failed(entry.second)) *factory = &libraryFactory;
    return entry.second;
  }
  void releaseLibrary(void* library) override {
    calls.push_back("release " + static_cast<std::pair<const std::string, HResult>*>(library)->first);
  }
};

TEST(ComponentLibraries, EveryNamespacePrefixLongestFirst) {
  struct Case {
    std::string_view className;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {kToastClass, {"Windows.UI.Notifications.dll", "Windows.UI.dll", "Windows.dll"}},
      {"Windows.Data.Xml.Dom.XmlDocument",
       {"Windows.Data.Xml.Dom.dll", "Windows.Data.Xml.dll", "Windows.Data.dll", "Windows.dll"}},
      {"Windows.Thing", {"Windows.dll"}},
      {"Unqualified", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(componentLibrariesFor(c.className), c.expected) << c.className;
}

TEST(ActivateFactory, RetriesAndFallsBackOnlyAsTheSystemAnswers) {
  struct Case {
    std::string name;
    std::deque<HResult> activationAnswers;
    HResult joinAnswer;
    std::map<std::string, HResult> libraries;
    HResult expectedResult;
    void* expectedFactory;
    std::vector<std::string> expectedCalls;
  };
  const std::string activate = "activate " + std::string(kToastClass);
  const Case cases[] = {
      {"registered", {kSucceeded}, kSucceeded, {}, kSucceeded, &runtimeFactory, {activate}},
      {"another failure is final",
       {kAccessDenied},
       kSucceeded,
       {{"Windows.UI.dll", kSucceeded}},
       kAccessDenied,
       nullptr,
       {activate}},
      {"no COM: joins the apartment and asks once more",
       {kComNotInitialized, kSucceeded},
       kSucceeded,
       {},
       kSucceeded,
       &runtimeFactory,
       {activate, "join MTA", activate}},
      {"no COM after joining: no second retry",
       {kComNotInitialized, kComNotInitialized, kSucceeded},
       kSucceeded,
       {},
       kComNotInitialized,
       nullptr,
       {activate, "join MTA", activate}},
      {"joining fails: no retry",
       {kComNotInitialized, kSucceeded},
       kAccessDenied,
       {},
       kAccessDenied,
       nullptr,
       {activate, "join MTA"}},
      {"not registered, no library anywhere",
       {kClassNotRegistered},
       kSucceeded,
       {},
       kClassNotRegistered,
       nullptr,
       {activate, "load Windows.UI.Notifications.dll", "load Windows.UI.dll", "load Windows.dll"}},
      {"not registered, a shorter namespace's library has it",
       {kClassNotRegistered},
       kSucceeded,
       {{"Windows.UI.dll", kSucceeded}, {"Windows.dll", kSucceeded}},
       kSucceeded,
       &libraryFactory,
       {activate, "load Windows.UI.Notifications.dll", "load Windows.UI.dll",
        "ask Windows.UI.dll for " + std::string(kToastClass)}},
      {"not registered, a library without the class is unloaded and the next one asked",
       {kClassNotRegistered},
       kSucceeded,
       {{"Windows.UI.Notifications.dll", kClassNotRegistered}, {"Windows.dll", kSucceeded}},
       kSucceeded,
       &libraryFactory,
       {activate, "load Windows.UI.Notifications.dll",
        "ask Windows.UI.Notifications.dll for " + std::string(kToastClass), "release Windows.UI.Notifications.dll",
        "load Windows.UI.dll", "load Windows.dll", "ask Windows.dll for " + std::string(kToastClass)}},
      {"not registered, every library refuses",
       {kClassNotRegistered},
       kSucceeded,
       {{"Windows.UI.Notifications.dll", kAccessDenied}},
       kClassNotRegistered,
       nullptr,
       {activate, "load Windows.UI.Notifications.dll",
        "ask Windows.UI.Notifications.dll for " + std::string(kToastClass), "release Windows.UI.Notifications.dll",
        "load Windows.UI.dll", "load Windows.dll"}},
      {"no COM, then not registered: the libraries after the retry",
       {kComNotInitialized, kClassNotRegistered},
       kSucceeded,
       {{"Windows.UI.Notifications.dll", kSucceeded}},
       kSucceeded,
       &libraryFactory,
       {activate, "join MTA", activate, "load Windows.UI.Notifications.dll",
        "ask Windows.UI.Notifications.dll for " + std::string(kToastClass)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSystem system;
    system.activationAnswers = c.activationAnswers;
    system.joinAnswer = c.joinAnswer;
    system.libraries = c.libraries;
    void* factory = &system;  // whatever was there before must not survive a failure
    EXPECT_EQ(activateFactory(system, kToastClass, &factory), c.expectedResult);
    EXPECT_EQ(factory, c.expectedFactory);
    EXPECT_EQ(system.calls, c.expectedCalls);
  }
}

}  // namespace
}  // namespace orvane::windows
