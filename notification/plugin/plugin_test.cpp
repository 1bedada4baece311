/*
 * Drives the notification plug-in through its public methods and checks both the answer a page
 * would get and what reaches the notifier. The fixture gives the plug-in two doubles: InlineApp
 * stands for the host and RecordingNotifier for the delivery. A test sends a command through
 * call(), which wraps it in an Invocation and catches the answer in a local, then looks at that
 * answer, at the recorded deliveries and at the count of spawned tasks. The cutting of long texts
 * is also tested alone, and the registration test builds a plug-in of its own whose factory
 * returns no notifier.
 */
#include "notification/plugin/plugin.hpp"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/core/invocation.hpp"
#include "config/config.hpp"
#include "tests/support/source_tree.hpp"

namespace orvane::notification {
namespace {

using bridge::CallOutcome;
using nlohmann::json;

// Runs spawned work at once, so each call has been answered when handle() returns.
class InlineApp : public bridge::AppHandle {
 public:
  config::AppConfig appConfig;
  config::AppIdentity appIdentity;
  std::vector<std::string> arguments;
  // Counts the tasks handed to the host, so a test can tell that a command went through spawn()
  // exactly once, or not at all when it was refused.
  int spawned = 0;

  const config::AppConfig& config() const override { return appConfig; }
  const config::AppIdentity& identity() const override { return appIdentity; }
  const std::vector<std::string>& startupArguments() const override { return arguments; }
  void spawn(std::function<void()> task) override {
    ++spawned;
    task();
  }
  std::expected<void, std::string> requestExit(int) override { return {}; }
  void setRestartOnExit() override {}
  void releaseResources() override {}
  void relaunch() override {}
  // The function may not return, so the double ends the whole test process if a command ever gets
  // here.
  [[noreturn]] void exitProcess(int) override { std::abort(); }
};

// Stands in for the desktop delivery. A throw is tried first, then an error, so `delivered` holds
// only the notifications that were accepted, in the order they came.
class RecordingNotifier : public Notifier {
 public:
  std::vector<DesktopNotification> delivered;
  // While set, each delivery returns this text as its error and records nothing.
  std::optional<std::string> failure;

  // While true, each delivery throws, which takes precedence over `failure`.
  bool throws = false;

  std::expected<void, std::string> deliver(const DesktopNotification& notification) override {
    if (throws) throw std::runtime_error("the delivery broke");
    if (failure) return std::unexpected(*failure);
    delivered.push_back(notification);
    return {};
  }
};

class NotificationPluginTest : public ::testing::Test {
 protected:
  // The factory reads notifier_ when the plug-in calls it, not when the lambda is made. It hands
  // out the same object the tests hold, so they can change its behaviour after start-up.
  NotificationPluginTest() : plugin_([this](bridge::AppHandle&) { return notifier_; }) {
    app_.appConfig.productName = "Orvane Terminal";
    app_.appConfig.identifier = "com.veltrax.orvane-terminal";
  }

  // A null settings value must be enough for start-up. If initialize() fails, the ASSERT here
  // keeps the test body from running against a plug-in that is not ready.
  void SetUp() override { ASSERT_TRUE(plugin_.initialize(app_, nullptr)); }

  // Sends one call and returns its answer; nullopt when the plug-in did not take the command.
  std::optional<CallOutcome> call(const std::string& command, bridge::Payload payload = json::object()) {
    std::optional<CallOutcome> outcome;
    bridge::Invocation invocation;
    invocation.pluginName = "notification";
    invocation.command = command;
    invocation.payload = std::move(payload);
    // The responder writes to a local by reference, which works only because InlineApp finishes
    // the task before handle() returns. With a host that ran tasks later, the answer would land in
    // a dead variable.
    invocation.responder = bridge::Responder([&](CallOutcome o) { outcome = std::move(o); });
    bool taken = plugin_.handle(invocation);
    if (!taken) {
      EXPECT_FALSE(outcome) << "a refused command must not be answered";
      return std::nullopt;
    }
    EXPECT_TRUE(outcome) << command << " was taken but not answered";
    return outcome;
  }

  // Wraps the options in the argument object the command expects: {"title": "Hi"} is sent as
  // {"options": {"title": "Hi"}}. The text must be valid JSON, since json::parse throws otherwise.
  std::optional<CallOutcome> notify(const char* optionsJson) {
    return call("notify", json{{"options", json::parse(optionsJson)}});
  }

  // Members are destroyed in reverse order, so plugin_ stays last: it keeps a pointer to app_ and
  // must go before it.
  InlineApp app_;
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  NotificationPlugin plugin_;
};

// The identifier comes from the app configuration and not from the page, while title, body, sound
// and icon are passed on as given. The numeric id is accepted without changing the answer.
TEST_F(NotificationPluginTest, NotifyResolvesNullAfterOneDelivery) {
  auto outcome = notify(R"({"title": "Hi", "body": "x", "sound": "Mail", "icon": "i.png", "id": 3})");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, CallOutcome::Kind::JsonOk);
  EXPECT_EQ(outcome->json, "null");
  ASSERT_EQ(notifier_->delivered.size(), 1u);
  const DesktopNotification& shown = notifier_->delivered[0];
  EXPECT_EQ(shown.identifier, "com.veltrax.orvane-terminal");
  EXPECT_EQ(shown.title, "Hi");
  EXPECT_EQ(shown.body, "x");
  EXPECT_EQ(shown.sound, "Mail");
  EXPECT_EQ(shown.icon, "i.png");
  EXPECT_EQ(app_.spawned, 1);
}

// Absent and null titles count as the same and take the product name; an empty string is a title
// and is kept. With neither a title nor a product name, the title stays absent instead of becoming
// empty.
TEST_F(NotificationPluginTest, TitleFallsBackToTheProductNameOnlyWhenAbsent) {
  struct Case {
    const char* options;
    std::optional<std::string> productName;
    std::optional<std::string> title;
  } cases[] = {
      {R"({"body": "x"})", "Orvane Terminal", "Orvane Terminal"},
      {R"({"title": null})", "Orvane Terminal", "Orvane Terminal"},
      {R"({"title": ""})", "Orvane Terminal", ""},
      {R"({})", std::nullopt, std::nullopt},
      {R"({"title": "Hi"})", std::nullopt, "Hi"},
  };
  for (const Case& c : cases) {
    app_.appConfig.productName = c.productName;
    // One notifier serves all the cases, so it is emptied first; otherwise delivered[0] would
    // still be the first case's notification.
    notifier_->delivered.clear();
    auto outcome = notify(c.options);
    ASSERT_TRUE(outcome && !outcome->isError()) << c.options;
    ASSERT_EQ(notifier_->delivered.size(), 1u);
    EXPECT_EQ(notifier_->delivered[0].title, c.title) << c.options;
  }
}

// These texts are what the page's code sees, so they are compared word for word. The id 2147483648
// is one above the largest 32-bit signed value, 2147483647, and so is the smallest positive number
// to be refused.
TEST_F(NotificationPluginTest, ArgumentErrorsUseTheBridgeTexts) {
  struct Case {
    bridge::Payload payload;
    std::string error;
  } cases[] = {
      {json::object(), "command notify missing required key options"},
      {json{{"opts", json::object()}}, "command notify missing required key options"},
      {json{{"options", {{"id", 2147483648u}}}},
       "invalid args `options` for command `notify`: invalid value: integer `2147483648`, expected i32 for `id`"},
      {json{{"options", {{"title", 1}}}},
       "invalid args `options` for command `notify`: invalid type: integer `1`, expected a string for `title`"},
      {json{{"options", {{"schedule", {{"every", {{"interval", "often"}}}}}}}},
       "invalid args `options` for command `notify`: unknown every kind 'often'"},
      {json{{"options", nullptr}},
       "invalid args `options` for command `notify`: invalid type: null, expected a map or a sequence for "
       "`options`"},
      {bridge::Bytes{1, 2, 3}, "command notify expected a value for key options but the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    auto outcome = call("notify", c.payload);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isError());
    // The error travels as a JSON string, so the expected text is dumped as JSON too, which adds
    // the quotes and any escapes.
    EXPECT_EQ(outcome->json, json(c.error).dump());
  }
  EXPECT_TRUE(notifier_->delivered.empty());
}

// An error from the notifier reaches the page unchanged, with no prefix, unlike an exception. The
// double returns the text whatever its cause, so no path is looked up here.
TEST_F(NotificationPluginTest, ExecutablePathFailureReachesThePage) {
  notifier_->failure = "No such file or directory";
  auto outcome = notify(R"({"title": "Hi"})");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->isError());
  EXPECT_EQ(outcome->json, R"("No such file or directory")");
}

// The limit counts bytes, not characters, and the result may fall short of it: a four-byte
// character with a limit of 3 leaves nothing at all.
TEST(TruncateUtf8, CutsBeforeASequenceThatDoesNotFit) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},                // two-byte sequence split after its lead byte
      {"a\xE2\x82\xAC", 3, "a"},              // three-byte sequence split in its middle
      {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},  // fits exactly
      {"\xF0\x9F\x98\x80x", 3, ""},           // four-byte sequence at the start
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncateUtf8(c.text, c.max), c.expected) << c.text << " / " << c.max;
}

TEST_F(NotificationPluginTest, OversizedTextsAreCutToWhatTheDesktopServiceTakes) {
  // A multi-byte character straddles each limit, so a cut by bytes alone would leave a
  // broken sequence that the desktop service refuses.
  std::string title = std::string(kMaxTitleBytes - 1, 't') + "\xC3\xA9" + std::string(64 << 10, 't');
  // The title holds 1023 letters and a two-byte character, which would end at byte 1025, one over
  // its limit of 1024. The body holds 65534 letters and a three-byte character, which would end at
  // 65537, one over 65536. Both characters must go whole.
  std::string body = std::string(kMaxBodyBytes - 2, 'b') + "\xE2\x82\xAC" + std::string(1 << 20, 'b');
  auto outcome = call("notify", json{{"options", {{"title", title}, {"body", body}}}});
  ASSERT_TRUE(outcome && !outcome->isError());
  ASSERT_EQ(notifier_->delivered.size(), 1u);
  EXPECT_EQ(*notifier_->delivered[0].title, std::string(kMaxTitleBytes - 1, 't'));
  EXPECT_EQ(*notifier_->delivered[0].body, std::string(kMaxBodyBytes - 2, 'b'));
}

// InlineApp's spawn() catches nothing, so turning the exception into an answer is up to the code
// under test. The second call shows that the plug-in still works afterwards; it alone is recorded,
// as the first threw before the push.
TEST_F(NotificationPluginTest, AnExceptionInTheDeliveryAnswersThePageWithAnError) {
  notifier_->throws = true;
  auto outcome = notify(R"({"title": "Hi"})");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->json, json("the command failed: the delivery broke").dump());
  notifier_->throws = false;
  auto next = notify(R"({"title": "Again"})");
  ASSERT_TRUE(next && !next->isError());
  ASSERT_EQ(notifier_->delivered.size(), 1u);
}

// The payload plays no part here: objects with unknown keys and even raw bytes get the same
// answer. Ten requests and one query make the 11 spawned tasks.
TEST_F(NotificationPluginTest, PermissionCommandsAlwaysGrant) {
  for (int i = 0; i < 10; ++i) {
    auto outcome = call("request_permission", json{{"anything", i}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->json, R"("granted")");
  }
  auto granted = call("is_permission_granted", bridge::Bytes{9});
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->json, "true");
  EXPECT_TRUE(notifier_->delivered.empty());
  EXPECT_EQ(app_.spawned, 11);
}

// Names are matched exactly, so another case or a trailing space is a different command. A refusal
// must happen before anything is spawned, which leaves the count at 0.
TEST_F(NotificationPluginTest, CommandsWithoutAHandlerAreLeftToTheBridge) {
  for (const char* command : {"permission_state", "check_permissions", "register_action_types", "register_listener",
                              "get_pending", "get_active", "remove_active", "cancel", "batch", "create_channel",
                              "delete_channel", "list_channels", "show", "Notify", "notify "}) {
    EXPECT_FALSE(call(command)) << command;
  }
  EXPECT_EQ(app_.spawned, 0);
}

TEST(NotificationPlugin, RegistrationShape) {
  NotificationPlugin plugin([](bridge::AppHandle&) { return std::shared_ptr<Notifier>(); });
  EXPECT_EQ(plugin.name(), "notification");
  InlineApp app;
  // The factory returns a null notifier, which initialize() must report as an error instead of
  // leaving it to the first notify call.
  EXPECT_FALSE(plugin.initialize(app, nullptr)) << "a plug-in without delivery must stop start-up";

  auto scripts = plugin.pageScripts();
  ASSERT_EQ(scripts.size(), 1u);
  // The compiled-in text is the script file itself, byte for byte.
  std::FILE* file =
      std::fopen((test_support::sourceDir() / "notification/scripts/notification.js").string().c_str(), "rb");
  // The script is read from the source tree, so the test needs that tree at run time. Binary mode
  // keeps line ends as they are on Windows.
  ASSERT_NE(file, nullptr);
  std::string source;
  // `c` is an int so that the byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) source += static_cast<char>(c);
  std::fclose(file);
  EXPECT_EQ(scripts[0], source);
}

}  // namespace
}  // namespace orvane::notification
