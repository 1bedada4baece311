/*
 * Runs channels against a fake web view that records the scripts it is given, so tests compare
 * script text instead of running a page. The fixture plays the page's part in a fetch: an id read
 * out of a recorded script is put to the plugin as a command. Handles send an end marker on
 * destruction, so where a handle dies decides which scripts a test sees, and some tests open an
 * inner block for that.
 */
#include "bridge/channel/channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>
#include "bridge/core/invocation.hpp"
#include "bridge/testing/fake_webview.hpp"

namespace orvane::bridge::channel {
namespace {

using testing::FakeWebView;

class ChannelTest : public ::testing::Test {
 protected:
  Invocation callWith(Json payload) {
    Invocation call;
    call.command = "stream";
    call.payload = std::move(payload);
    call.webview = context;
    return call;
  }
  ChannelHandle channel(std::uint32_t id = 7) {
    return ChannelHandle::fromArgument(callWith({{"onEvent", "__CHANNEL__:" + std::to_string(id)}}), "onEvent").value();
  }
  // Answers a fetch command the way the page's evaluated script would ask for it, from the
  // fixture's web view unless another one is given.
  CallOutcome fetch(std::optional<std::string> dataId, std::shared_ptr<WebViewContext> from = nullptr) {
    CallOutcome outcome;
    Invocation call;
    call.command = "fetch";
    call.webview = from ? from : context;
    call.payload = Json();
    // Writes to a local, so this works only because the plugin answers inside handle, before
    // outcome is returned.
    call.responder = Responder([&](CallOutcome o) { outcome = std::move(o); });
    // The script writes this header as Orvane-Channel-Id, so the lookup has to ignore case for the
    // fetch to work.
    if (dataId) call.requestHeaders.add("orvane-channel-id", *dataId);
    EXPECT_TRUE(plugin.handle(call));
    return outcome;
  }

  std::shared_ptr<FakeWebView> webview = std::make_shared<FakeWebView>();
  std::shared_ptr<WebViewContext> context = std::make_shared<WebViewContext>(webview, nullptr);
  ChannelPlugin plugin;
};

// Gives an empty string for a script with an inline body, which is how the tests tell the two
// routes apart.
std::string parkedId(const std::string& script) {
  std::smatch match;
  if (!std::regex_search(script, match, std::regex("'Orvane-Channel-Id': '([0-9]+)'"))) return {};
  return match[1];
}

TEST_F(ChannelTest, ReadsTheChannelArgument) {
  EXPECT_EQ(channel(7).id(), 7u);
  EXPECT_EQ(ChannelHandle::fromArgument(callWith({{"c", "__CHANNEL__:+4294967295"}}), "c")->id(), 4294967295u);
  // The two handles above were temporaries and have already sent their end markers; clearing those
  // lets the last check expect no scripts at all.
  webview->takeScripts();

  // 4294967296 is one more than 32 bits hold; the others fail on the sign, the trailing space, the
  // hex form, the prefix or missing digits.
  for (std::string bad : {"__CHANNEL__:", "__CHANNEL__:4294967296", "__CHANNEL__:-1", "__CHANNEL__:1 ",
                          "__CHANNEL__:0x10", "CHANNEL:1", "__channel__:1", ""}) {
    auto handle = ChannelHandle::fromArgument(callWith({{"c", bad}}), "c");
    ASSERT_FALSE(handle.has_value()) << bad;
    EXPECT_EQ(handle.error(), "invalid channel value `" + bad + "`, expected a string in the `__CHANNEL__:ID` format");
  }
  EXPECT_EQ(ChannelHandle::fromArgument(callWith({{"c", 5}}), "c").error(),
            "invalid args `c` for command `stream`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(ChannelHandle::fromArgument(callWith(Json::object()), "c").error(),
            "command stream missing required key c");
  EXPECT_TRUE(webview->scripts().empty());  // failed reads leave no channel to end
}

TEST_F(ChannelTest, MessagesAreNumberedAcrossCopiesAndEndWithTheCount) {
  {
    // The block makes both copies go before the scripts are read; the marker is sent once, by the
    // last of them.
    auto first = channel(7);
    auto copy = first;
    first.send(Json{{"n", 1}});
    copy.send(Bytes{1, 2});
    first.send(Json("x"));
  }
  EXPECT_EQ(webview->scripts(),
            (std::vector<std::string>{
                R"(window.__ORVANE_BRIDGE__.runCallback(7, { message: {"n":1}, index: 0 }))",
                R"(window.__ORVANE_BRIDGE__.runCallback(7, { message: new Uint8Array([1,2]).buffer, index: 1 }))",
                R"(window.__ORVANE_BRIDGE__.runCallback(7, { message: "x", index: 2 }))",
                R"(window.__ORVANE_BRIDGE__.runCallback(7, { end: true, index: 3 }))",
            }));
}

TEST_F(ChannelTest, UnusedChannelStillEnds) {
  { auto unused = channel(9); }
  EXPECT_EQ(webview->scripts(),
            std::vector<std::string>{R"(window.__ORVANE_BRIDGE__.runCallback(9, { end: true, index: 0 }))"});
}

TEST_F(ChannelTest, InlineOrParkedAtTheThresholds) {
  // The two quotes count towards the size, so n must be at least 2: 8191 means 8189 letters.
  const auto jsonOfSize = [](std::size_t n) { return "\"" + std::string(n - 2, 'a') + "\""; };
  struct Case {
    std::string name;
    std::function<void(const ChannelHandle&)> send;
    bool parked;
  };
  const std::vector<Case> cases = {
      {"json 8191", [&](const auto& c) { c.sendJsonText(jsonOfSize(8191)); }, false},
      {"json 8192", [&](const auto& c) { c.sendJsonText(jsonOfSize(8192)); }, true},
      {"raw 1023", [](const auto& c) { c.send(Bytes(1023, 1)); }, false},
      {"raw 1024", [](const auto& c) { c.send(Bytes(1024, 1)); }, true},
  };
  for (const auto& c : cases) {
    // Drops the end marker left by the previous case's handle, so that script 0 is this case's
    // message.
    webview->takeScripts();
    const auto handle = channel(3);
    c.send(handle);
    const auto script = webview->scripts().at(0);
    EXPECT_EQ(!parkedId(script).empty(), c.parked) << c.name;
    if (c.parked) {
      EXPECT_NE(script.find("runCallback(3, { message: response, index: 0 })"), std::string::npos) << script;
    }
  }
}

TEST_F(ChannelTest, ParkedBodyIsFetchedOnce) {
  // 9004 bytes with brackets and quotes, past the 8191 limit; the 2000 raw bytes are past 1023.
  const std::string big = "[\"" + std::string(9000, 'a') + "\"]";
  const Bytes bytes(2000, 0xAB);
  {
    auto handle = channel(5);
    handle.sendJsonText(big);
    handle.send(bytes);
  }
  const auto scripts = webview->scripts();
  const auto jsonId = parkedId(scripts.at(0));
  const auto rawId = parkedId(scripts.at(1));
  ASSERT_FALSE(jsonId.empty());
  ASSERT_NE(jsonId, rawId);

  auto json = fetch(jsonId);
  EXPECT_EQ(json.kind, CallOutcome::Kind::JsonOk);
  EXPECT_EQ(json.json, big);
  auto raw = fetch("+" + rawId);
  EXPECT_EQ(raw.kind, CallOutcome::Kind::RawOk);
  EXPECT_EQ(raw.raw, bytes);

  EXPECT_EQ(fetch(jsonId).json, R"("data not found")");
  // No header, letters, a number past 32 bits and an empty text are all turned down before the lot
  // is searched.
  for (std::optional<std::string> header : {std::optional<std::string>{}, std::optional<std::string>{"abc"},
                                            std::optional<std::string>{"4294967296"}, std::optional<std::string>{""}})
    EXPECT_EQ(fetch(header).json, R"("missing channel id header")");
}

TEST_F(ChannelTest, ParkedBodiesBelongToTheDocumentThatParkedThem) {
  auto other = std::make_shared<WebViewContext>(std::make_shared<FakeWebView>("second", "second"), nullptr);
  // The next document of the same web view.
  auto next = std::make_shared<WebViewContext>(webview, nullptr, context->document() + 1);
  // Sent twice below: one body shows that fetches from elsewhere leave it in place, the other is
  // still parked when the document is released.
  const std::string big = "[\"" + std::string(9000, 'a') + "\"]";
  {
    auto handle = channel(5);
    handle.sendJsonText(big);
    handle.sendJsonText(big);
  }
  const auto first = parkedId(webview->scripts().at(0));
  const auto second = parkedId(webview->scripts().at(1));
  ASSERT_FALSE(first.empty());

  // Another web view, or another document of this one, that learns (or guesses) the id
  // finds nothing, and the body stays for its owner.
  EXPECT_EQ(fetch(first, other).json, R"("data not found")");
  EXPECT_EQ(fetch(first, next).json, R"("data not found")");
  EXPECT_EQ(fetch(first).json, big);

  // Released with the document (or its web view): nothing is left to fetch or to hold.
  plugin.releaseDocument("main", context->document());
  EXPECT_EQ(fetch(second).json, R"("data not found")");
}

TEST(ParkingLot, IdsComeFromTheRandomSourceAndAreReleasedPerWebViewOrDocument) {
  ParkingLot lot;
  std::vector<std::uint32_t> ids;
  // Odd i goes to a and even i to b, while i % 4 / 2 switches between documents 1 and 2 every two
  // steps, so each of the four pairs gets four bodies.
  for (int i = 0; i < 16; ++i) ids.push_back(lot.park(i % 2 ? "a" : "b", 1 + i % 4 / 2, JsonText{"1"}));
  EXPECT_EQ(lot.size(), 16u);
  // A counter would hand out 0, 1, 2...; a page that saw one id would know the next.
  bool consecutive = true;
  for (std::size_t i = 1; i < ids.size(); ++i) consecutive = consecutive && ids[i] == ids[i - 1] + 1;
  EXPECT_FALSE(consecutive);
  EXPECT_NE(ids[0], 0u);

  // ids[0] is b's document 1, ids[2] b's document 2.
  lot.releaseDocument("b", 2);
  // The four bodies of b's document 2 are gone from 16; a then loses two documents with four each,
  // leaving 4.
  EXPECT_EQ(lot.size(), 12u);
  EXPECT_FALSE(lot.take("b", 2, ids[2]));
  lot.releaseWebView("a");
  EXPECT_EQ(lot.size(), 4u);
  EXPECT_FALSE(lot.take("a", 1, ids[1]));
  // The id was parked under document 1, so asking as document 2 finds nothing and removes nothing,
  // and the next take still succeeds.
  EXPECT_FALSE(lot.take("b", 2, ids[0]));
  EXPECT_TRUE(lot.take("b", 1, ids[0]));

  // A source that repeats itself cannot make two bodies share an id.
  std::uint32_t next = 0;
  // Yields 0, 0, 1, 1 and so on: the second park draws 0, finds it taken and draws 1.
  ParkingLot repeating([&] { return next++ / 2; });
  EXPECT_EQ(repeating.park("a", 1, JsonText{"1"}), 0u);
  EXPECT_EQ(repeating.park("a", 1, JsonText{"2"}), 1u);
}

TEST_F(ChannelTest, ConcurrentSendersNumberEveryMessageOnce) {
  constexpr int kThreads = 4, kEach = 100;
  {
    auto handle = channel(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([copy = handle] {
        for (int i = 0; i < kEach; ++i) copy.send(Json(i));
      });
    // Joined inside the block, so handle is the last owner and the end marker comes after every
    // message.
    for (auto& t : threads) t.join();
  }
  std::set<int> indexes;
  const std::regex index(R"(index: (\d+) \}\)$)");
  auto scripts = webview->scripts();
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(kThreads * kEach + 1));
  EXPECT_EQ(scripts.back(), "window.__ORVANE_BRIDGE__.runCallback(1, { end: true, index: 400 })");
  scripts.pop_back();
  for (const auto& s : scripts) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, index)) << s;
    indexes.insert(std::stoi(m[1]));
  }
  // A set drops duplicates, so 400 entries with 399 as the largest can only be 0 to 399, each used
  // once.
  EXPECT_EQ(indexes.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*indexes.rbegin(), kThreads * kEach - 1);
}

TEST_F(ChannelTest, FailuresReachTheSender) {
  auto handle = channel(2);
  std::vector<std::optional<std::string>> reports;
  const auto record = [&](std::optional<std::string> e) { reports.push_back(std::move(e)); };
  // Turned down by deliver before any evaluation, yet it uses up index 0; the failed evaluation
  // after it uses up 1.
  handle.sendJsonText("{not json", record);
  webview->failEvaluations("web view is gone");
  handle.send(Json(1), record);
  webview->failEvaluations(std::nullopt);
  handle.send(Json(2), record);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[0].has_value());
  EXPECT_EQ(reports[1], "web view is gone");
  EXPECT_EQ(reports[2], std::nullopt);
  // Only the message that was evaluated is recorded, and handle is still alive, so there is no end
  // marker.
  EXPECT_EQ(webview->scripts(),
            std::vector<std::string>{R"(window.__ORVANE_BRIDGE__.runCallback(2, { message: 2, index: 2 }))"});
}

}  // namespace
}  // namespace orvane::bridge::channel
