/*
 * Checks the process plug-in against a fake host that writes down each exit-related call in order,
 * so a test can compare the whole sequence. The fixture's call builds an invocation, passes it to
 * handle and keeps the answer, if any. Setting loopEnded makes the fake refuse exit requests,
 * which sends the plug-in down its direct way out; that ends in a thrown ProcessEnded instead of a
 * real process end.
 */
#include <gtest/gtest.h>

#include <optional>

#include "bridge/core/invocation.hpp"
#include "config/config.hpp"
#include "process/plugin/process_plugin.hpp"

namespace orvane::process {
namespace {

using bridge::Json;

struct ProcessEnded {
  int code;
};

// Records the order of the host services the plug-in uses.
class FakeApp final : public bridge::AppHandle {
 public:
  const config::AppConfig& config() const override { return config_; }
  const config::AppIdentity& identity() const override { return identity_; }
  const std::vector<std::string>& startupArguments() const override { return args_; }
  void spawn(std::function<void()> task) override { task(); }
  std::expected<void, std::string> requestExit(int code) override {
    calls.push_back("requestExit " + std::to_string(code));
    // The call is recorded before it is refused, so the expected sequences still begin with the
    // attempt.
    if (loopEnded) return std::unexpected(std::string("the event loop has ended"));
    return {};
  }
  void setRestartOnExit() override { calls.push_back("setRestartOnExit"); }
  void releaseResources() override { calls.push_back("releaseResources"); }
  void relaunch() override { calls.push_back("relaunch"); }
  [[noreturn]] void exitProcess(int code) override {
    calls.push_back("exitProcess " + std::to_string(code));
    // exitProcess must not return, and throwing keeps that promise while the test lives on; the
    // plug-in's resolve after it is skipped as well.
    throw ProcessEnded{code};
  }

  bool loopEnded = false;
  std::vector<std::string> calls;

 private:
  config::AppConfig config_;
  config::AppIdentity identity_;
  std::vector<std::string> args_{"prog"};
};

struct Fixture : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(plugin.initialize(app, nullptr)); }

  // Runs one command; returns whether the plug-in took it, and the answer if one came.
  bool call(const std::string& command, Json payload) {
    // Cleared so that an answer from an earlier call in the same test is not taken for this one's.
    answer.reset();
    bridge::Invocation inv;
    inv.pluginName = "process";
    inv.command = command;
    inv.payload = std::move(payload);
    inv.responder = bridge::Responder([this](bridge::CallOutcome o) { answer = std::move(o); });
    // A ProcessEnded from the fake passes straight through here, so withhold is not reached; tests
    // that expect it look at the recorded calls or the code, not at the answer.
    const bool taken = plugin.handle(inv);
    // Only the plug-in's own answer counts here, not the failure an unanswered call gets.
    inv.responder.withhold();
    return taken;
  }

  FakeApp app;
  ProcessPlugin plugin;
  std::optional<bridge::CallOutcome> answer;
};

TEST_F(Fixture, RestartSetsTheFlagBeforePostingAndIgnoresItsArguments) {
  ASSERT_TRUE(call("restart", Json{{"code", 5}, {"anything", true}}));
  // The recorded number is the restart exit code, the largest i32; the payload's 5 appears
  // nowhere.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"setRestartOnExit", "requestExit 2147483647"}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json, "null");
}

TEST_F(Fixture, RestartAfterTheLoopEndedRelaunchesAtOnce) {
  app.loopEnded = true;
  EXPECT_THROW(call("restart", Json::object()), ProcessEnded);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"setRestartOnExit", "requestExit 2147483647", "releaseResources",
                                                 "relaunch", "exitProcess 0"}));
}

TEST_F(Fixture, ExitCodeArgument) {
  struct Case {
    Json payload;
    std::string error;  // empty: accepted
  };
  // The accepted -2147483648 is the lowest i32, while 2147483648 and -2147483649 lie one past
  // either end and are refused. 3.5 is refused rather than rounded.
  const Case cases[] = {
      {Json{{"code", 3}}, ""},
      {Json{{"code", -2147483648LL}}, ""},
      {Json::object(), "command exit missing required key code"},
      {Json{{"code", nullptr}}, "invalid args `code` for command `exit`: invalid type: null, expected i32"},
      {Json{{"code", 3.5}}, "invalid args `code` for command `exit`: invalid type: floating point `3.5`, expected i32"},
      {Json{{"code", 2147483648LL}},
       "invalid args `code` for command `exit`: invalid value: integer `2147483648`, expected i32"},
      {Json{{"code", -2147483649LL}},
       "invalid args `code` for command `exit`: invalid value: integer `-2147483649`, expected i32"},
      {Json{{"code", "3"}}, R"(invalid args `code` for command `exit`: invalid type: string "3", expected i32)"},
  };
  for (const auto& c : cases) {
    // The cases share one fake host, so its record is emptied before each.
    app.calls.clear();
    ASSERT_TRUE(call("exit", c.payload));
    ASSERT_TRUE(answer) << c.payload;
    if (c.error.empty()) {
      EXPECT_EQ(answer->json, "null");
      // The single call is the exit request; the loop still takes it, so nothing is released or
      // ended directly.
      EXPECT_EQ(app.calls.size(), 1u);
    } else {
      EXPECT_TRUE(answer->isError());
      EXPECT_EQ(answer->json, Json(c.error).dump()) << c.payload;
      EXPECT_TRUE(app.calls.empty()) << "no exit request for a bad code";
    }
  }
}

TEST_F(Fixture, ExitAfterTheLoopEndedEndsWithTheRequestedCode) {
  app.loopEnded = true;
  try {
    call("exit", Json{{"code", 3}});
    FAIL() << "the process should have ended";
  } catch (const ProcessEnded& ended) {
    EXPECT_EQ(ended.code, 3);
  }
  // Unlike restart, no flag is set and nothing is relaunched, and the code 3 is kept where restart
  // ends with 0.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"requestExit 3", "releaseResources", "exitProcess 3"}));
}

TEST_F(Fixture, OtherNamesAreNotTaken) {
  // Names are compared exactly, case included; for others handle returns false and leaves the
  // responder alone.
  for (const char* name : {"reboot", "Restart", "EXIT", ""}) EXPECT_FALSE(call(name, Json::object())) << name;
  EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace orvane::process
