/*
 * Drives the plug-in directly, with a fake web view in place of a page. Each command goes through
 * run, which waits for the answer, and stream tests then compare the scripts that the channel had
 * the view evaluate. Those scripts are awaited separately from the answer.
 */
#include "bridge/testing/echo_plugin.hpp"

#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>
#include "bridge/core/invocation.hpp"
#include "bridge/testing/fake_webview.hpp"

namespace orvane::bridge::testing {
namespace {

class EchoPluginTest : public ::testing::Test {
 protected:
  // Sends one command and blocks for its answer. The responder refers to the local promise, which
  // stays alive while the function waits. An answer given inside handle is kept by the promise
  // until get_future is called. Refused arguments also pass the handle check, since the plug-in
  // returns true for them.
  CallOutcome run(std::string command, Payload payload) {
    std::promise<CallOutcome> answer;
    Invocation call;
    call.command = std::move(command);
    call.payload = std::move(payload);
    call.webview = context;
    call.responder = Responder([&](CallOutcome o) { answer.set_value(std::move(o)); });
    EXPECT_TRUE(plugin.handle(call));
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
  }

  // Never initialized, so its spawned tasks run on detached threads.
  EchoPlugin plugin;
  std::shared_ptr<FakeWebView> webview = std::make_shared<FakeWebView>();
  // Must stay below `webview`, because members are initialized in order of declaration and this
  // one uses it.
  std::shared_ptr<WebViewContext> context = std::make_shared<WebViewContext>(webview, nullptr);
};

TEST_F(EchoPluginTest, EchoesJsonAndBytesInKind) {
  for (const char* command : {"echo", "echo_async"}) {
    EXPECT_EQ(run(command, Json{{"a", 1}}).json, R"({"a":1})") << command;
    auto raw = run(command, Bytes{1, 2, 3});
    EXPECT_EQ(raw.kind, CallOutcome::Kind::RawOk) << command;
    EXPECT_EQ(raw.raw, (Bytes{1, 2, 3})) << command;
  }
}

TEST_F(EchoPluginTest, StreamSendsCountMessagesOfTheGivenSizeThenEnds) {
  // Size 4 means two letters plus the two quotes, hence "aa" and then "bb". The end entry has
  // index 2, one past the last message.
  EXPECT_EQ(run("stream", Json{{"onEvent", "__CHANNEL__:5"}, {"count", 2}, {"size", 4}}).json, "null");
  ASSERT_TRUE(webview->waitForScripts(3));
  EXPECT_EQ(webview->scripts(), (std::vector<std::string>{
                                    R"(window.__ORVANE_BRIDGE__.runCallback(5, { message: "aa", index: 0 }))",
                                    R"(window.__ORVANE_BRIDGE__.runCallback(5, { message: "bb", index: 1 }))",
                                    R"(window.__ORVANE_BRIDGE__.runCallback(5, { end: true, index: 2 }))",
                                }));
  // Empties the record; otherwise the three old scripts would satisfy the next wait at once.
  webview->takeScripts();
  run("stream", Json{{"onEvent", "__CHANNEL__:6"}, {"count", 1}, {"size", 3}, {"raw", true}});
  ASSERT_TRUE(webview->waitForScripts(2));
  EXPECT_EQ(webview->scripts()[0],
            "window.__ORVANE_BRIDGE__.runCallback(6, { message: new Uint8Array([0,1,2]).buffer, index: 0 })");
}

TEST_F(EchoPluginTest, StreamArgumentErrors) {
  // The channel is read first, so this error appears although count and size are valid. Errors
  // arrive as JSON text, which is why the expected strings carry quotes.
  EXPECT_EQ(run("stream", Json{{"onEvent", "x"}, {"count", 1}, {"size", 4}}).json,
            R"("invalid channel value `x`, expected a string in the `__CHANNEL__:ID` format")");
  EXPECT_EQ(run("stream", Json{{"onEvent", "__CHANNEL__:1"}, {"size", 4}}).json,
            R"("command stream missing required key count")");
}

}  // namespace
}  // namespace orvane::bridge::testing
