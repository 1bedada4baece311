/*
 * Checks toast delivery without Windows: a recording runtime journals the calls it receives and
 * can be told to fail at one step. The DeliverToast tests call the worker's part directly, with
 * one runtime per case. The ToastNotifier tests go through deliver, whose tasks are kept in a list
 * and run by hand, so what happens before and after the hand-over can be told apart.
 */
#include "platform/toast-delivery/toast_delivery.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/selfpath/executable_path.hpp"
#include "notification/toast/toast.hpp"

namespace orvane::windows {
namespace {

// The high bit marks an HRESULT as a failure, so failed() stops the work at the step that answers
// with this.
constexpr HResult kFailure = static_cast<HResult>(0x80004005u);
constexpr std::string_view kIdentifier = "com.veltrax.orvane-terminal";
constexpr std::string_view kInstalledProgram =
    "C:\\Users\\ana\\AppData\\Local\\Programs\\Orvane Terminal\\orvane-terminal.exe";

// Title and body hold angle brackets, an ampersand and both kinds of quote, so the document test
// can see each of them escaped.
notification::DesktopNotification sampleNotification() {
  return {std::string(kIdentifier), "Build <done> & gone", "say \"hi\" it's", std::nullopt, "Mail"};
}

// One journal for every runtime a test makes, so the calls of a toast read as one list.
struct Journal {
  std::vector<std::string> calls;
  std::vector<std::string> documents;
  // Ids as createNotifier received them, kept apart from calls because the step name alone would
  // not show which id was used.
  std::vector<std::string> notifierIds;
  std::vector<std::chrono::milliseconds> pauses;
  // Empty means every step succeeds, since an empty optional compares unequal to any step.
  std::optional<ToastStep> failAt;
  int runtimesMade = 0;
};

class RecordingRuntime final : public ToastRuntime {
 public:
  // Keeps a reference only: the journal must outlive the runtime, and it still holds the record
  // after a task has destroyed its runtime.
  explicit RecordingRuntime(Journal& journal) : journal_(journal) {}
  HResult createDocument() override { return record(ToastStep::CreateDocument); }
  HResult loadXml(std::string_view text) override {
    // Copied, because the view points into a string that is local to deliverToast.
    journal_.documents.emplace_back(text);
    return record(ToastStep::LoadXml);
  }
  HResult createNotification() override { return record(ToastStep::CreateNotification); }
  HResult createNotifier(std::string_view applicationId) override {
    journal_.notifierIds.emplace_back(applicationId);
    return record(ToastStep::CreateNotifier);
  }
  HResult show() override { return record(ToastStep::Show); }

 private:
  HResult record(ToastStep step) {
    // Journalled before the answer is chosen, so the failing call is itself in the list: a failure
    // at LoadXml leaves two calls, not one.
    journal_.calls.emplace_back(toastStepName(step));
    return journal_.failAt == step ? kFailure : kSucceeded;
  }
  Journal& journal_;
};

// The notifier with recording parts: tasks wait in a list until the test runs them, as a
// worker would pick them up after deliver has returned.
struct NotifierFixture {
  // The lambdas handed to path and notifier capture this, so a fixture must stay where it was
  // built and may not be copied or moved.
  Journal journal;
  std::vector<std::function<void()>> queued;
  std::vector<ToastOutcome> outcomes;
  // Declared before path, and therefore initialised before the lambda that counts in it could run.
  int pathQueries = 0;
  selfpath::ExecutablePath path;
  unsigned osMajor = 10;
  ToastNotifier notifier;

  explicit NotifierFixture(std::expected<std::string, std::string> executable)
      : path([this, executable] {
          // Counts how often the path is really looked up, as opposed to how often deliver asks
          // for it.
          ++pathQueries;
          return executable;
        }),
        notifier(ToastNotifierParts{
            [this]() -> const std::expected<std::string, std::string>& { return path.get(); },
            [this](std::function<void()> task) { queued.push_back(std::move(task)); },
            [this] {
              ++journal.runtimesMade;
              return std::make_unique<RecordingRuntime>(journal);
            },
            [this] { return osMajor; },
            [this](std::chrono::milliseconds pause) { journal.pauses.push_back(pause); },
            [this](const ToastOutcome& outcome) { outcomes.push_back(outcome); },
        }) {}

  void runQueued() {
    // The list is taken over before anything runs, so a task queued by a running task would wait
    // for the next call and could not disturb the loop. A moved-from vector has no specified
    // content, hence the clear.
    auto tasks = std::move(queued);
    queued.clear();
    for (auto& task : tasks) task();
  }
};

const std::vector<std::string> kAllCalls = {"create document", "load XML", "create notification", "create notifier",
                                            "show"};

TEST(DeliverToast, TheFirstFailingCallEndsTheWork) {
  struct Case {
    std::optional<ToastStep> failAt;
    std::size_t callsMade;
    bool paused;
  };
  // A failure at the n-th step leaves n calls. Show is the fifth, and the one failure that is
  // still followed by the pause.
  const Case cases[] = {
      {ToastStep::CreateDocument, 1, false}, {ToastStep::LoadXml, 2, false}, {ToastStep::CreateNotification, 3, false},
      {ToastStep::CreateNotifier, 4, false}, {ToastStep::Show, 5, true},     {std::nullopt, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt ? toastStepName(*c.failAt) : "nothing fails");
    Journal journal;
    journal.failAt = c.failAt;
    RecordingRuntime runtime(journal);
    ToastOutcome outcome = deliverToast(
        runtime, sampleNotification(), std::string(kIdentifier), [] { return 10u; },
        [&](std::chrono::milliseconds pause) { journal.pauses.push_back(pause); });
    // For the last case both sides are empty: no failed step and a success code.
    EXPECT_EQ(outcome.failedStep, c.failAt);
    EXPECT_EQ(outcome.result, c.failAt ? kFailure : kSucceeded);
    // The expected calls are the first callsMade names of the full list, so order is checked as
    // well as number.
    EXPECT_EQ(journal.calls, std::vector<std::string>(kAllCalls.begin(), kAllCalls.begin() + c.callsMade));
    EXPECT_EQ(journal.pauses, c.paused ? std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(10)}
                                       : std::vector<std::chrono::milliseconds>{});
  }
}

TEST(DeliverToast, LoadsTheRenderedDocumentWithTheTemplateOfTheSystemVersion) {
  struct Case {
    unsigned osMajor;
    std::string_view bindingLine;
  };
  // Major version 6 must give the older template and 10 the generic one; the indentation is part
  // of the text looked for.
  const Case cases[] = {
      {6, "                    <binding template=\"ToastText04\">"},
      {10, "                    <binding template=\"ToastGeneric\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osMajor);
    Journal journal;
    RecordingRuntime runtime(journal);
    deliverToast(
        runtime, sampleNotification(), std::string(kIdentifier), [&] { return c.osMajor; },
        [](std::chrono::milliseconds) {});
    // Built with the same two functions deliverToast uses, so the equality shows that the text
    // reaches loadXml unchanged. The searches below it check what the text says.
    const std::string expected = notification::renderToastDocument(
        notification::buildToastContent(sampleNotification(), std::string(kIdentifier)), c.osMajor);
    ASSERT_EQ(journal.documents, std::vector<std::string>{expected});
    // The added newline makes the match run to the end of the line, so nothing may follow the
    // binding tag there.
    EXPECT_NE(expected.find(std::string(c.bindingLine) + "\n"), std::string::npos);
    // Title and body arrive escaped, the sound as its element.
    EXPECT_NE(expected.find("<text id=\"1\">Build &lt;done&gt; &amp; gone</text><text id=\"2\"></text>"
                            "<text id=\"3\">say &quot;hi&quot; it&apos;s</text>"),
              std::string::npos);
    EXPECT_NE(expected.find("<audio src=\"ms-winsoundevent:Notification.Mail\" />"), std::string::npos);
  }
}

// Backslashes and forward slashes both count, and a bare file name has no folder, which gives an
// empty view.
TEST(ExecutableDirectory, EverythingBeforeTheLastSeparator) {
  EXPECT_EQ(executableDirectory("C:\\a\\b\\x.exe"), "C:\\a\\b");
  EXPECT_EQ(executableDirectory("C:/a/b/x.exe"), "C:/a/b");
  EXPECT_EQ(executableDirectory("x.exe"), "");
}

TEST(ToastNotifier, ShowsUnderTheIdTheProgramsFolderCallsFor) {
  const std::string powerShell(notification::kDevelopmentToastAppId);
  struct Case {
    std::string executable;
    std::string expectedId;
  };
  // The development id is expected for folders ending exactly in build\release or build\debug. A
  // capital R or a further bin folder is enough to get the notification's own identifier.
  const Case cases[] = {
      {std::string(kInstalledProgram), std::string(kIdentifier)},
      {"C:\\src\\orvane\\build\\release\\orvane-terminal.exe", powerShell},
      {"C:\\src\\orvane\\build\\debug\\orvane-terminal.exe", powerShell},
      {"C:\\src\\orvane\\build\\Release\\orvane-terminal.exe", std::string(kIdentifier)},
      {"C:\\src\\orvane\\build\\release\\bin\\orvane-terminal.exe", std::string(kIdentifier)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    NotifierFixture fixture(c.executable);
    // Asserted, because without a queued task the journal would stay empty and the checks after it
    // would say little.
    ASSERT_TRUE(fixture.notifier.deliver(sampleNotification()));
    fixture.runQueued();
    EXPECT_EQ(fixture.journal.notifierIds, std::vector<std::string>{c.expectedId});
    // The id is only the notifier's: the document does not carry it.
    ASSERT_EQ(fixture.journal.documents.size(), 1u);
    EXPECT_EQ(fixture.journal.documents[0].find(c.expectedId), std::string::npos);
  }
}

// Two deliveries are queued before either runs, which also shows that neither waits for or
// replaces the other.
TEST(ToastNotifier, ReturnsBeforeTheWorkerHasDoneAnything) {
  NotifierFixture fixture{std::string(kInstalledProgram)};
  ASSERT_TRUE(fixture.notifier.deliver(sampleNotification()));
  ASSERT_TRUE(fixture.notifier.deliver(sampleNotification()));
  EXPECT_EQ(fixture.queued.size(), 2u);
  EXPECT_EQ(fixture.journal.runtimesMade, 0);
  EXPECT_TRUE(fixture.journal.calls.empty());

  fixture.runQueued();
  // One runtime and one full run of calls for each notification.
  EXPECT_EQ(fixture.journal.runtimesMade, 2);
  // Two toasts of five calls each, so ten entries in the shared journal.
  EXPECT_EQ(fixture.journal.calls.size(), 2 * kAllCalls.size());
  ASSERT_EQ(fixture.outcomes.size(), 2u);
  EXPECT_FALSE(fixture.outcomes[0].failedStep);
  EXPECT_FALSE(fixture.outcomes[1].failedStep);
}

// The failure must come back to the caller with its text intact and leave nothing in the queue.
TEST(ToastNotifier, AnUnknownExecutablePathFailsEveryDeliveryWithoutWork) {
  NotifierFixture fixture{std::unexpected(std::string("The system cannot find the file specified."))};
  for (int i = 0; i < 2; ++i) {
    auto delivered = fixture.notifier.deliver(sampleNotification());
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error(), "The system cannot find the file specified.");
  }
  // Two deliveries, one lookup: a failed result is kept and handed out again just as a path would
  // be.
  EXPECT_EQ(fixture.pathQueries, 1);
  EXPECT_TRUE(fixture.queued.empty());
}

TEST(ToastNotifier, TheWorkersTaskOutlivesTheNotifier) {
  std::vector<std::function<void()>> queued;
  Journal journal;
  // Queue, journal and path live outside the block below because the lambdas refer to them and the
  // task runs after the block has ended.
  selfpath::ExecutablePath path([] { return std::expected<std::string, std::string>(std::string(kInstalledProgram)); });
  {
    ToastNotifier notifier(ToastNotifierParts{
        [&]() -> const std::expected<std::string, std::string>& { return path.get(); },
        [&](std::function<void()> task) { queued.push_back(std::move(task)); },
        [&] { return std::make_unique<RecordingRuntime>(journal); },
        [] { return 10u; },
        [](std::chrono::milliseconds) {},
        {},
    });
    ASSERT_TRUE(notifier.deliver(sampleNotification()));
  }
  ASSERT_EQ(queued.size(), 1u);
  // By now the notifier and its parts are destroyed, so this works only on the task's own copies.
  // The callback was left empty, so the task must also skip it.
  queued[0]();
  EXPECT_EQ(journal.calls, kAllCalls);
  EXPECT_EQ(journal.notifierIds, std::vector<std::string>{std::string(kIdentifier)});
}

}  // namespace
}  // namespace orvane::windows
