/*
 * Checks the bridge's core pieces with no engine or page behind them: answering a call once,
 * sending script to a document, measuring JSON depth, reading arguments, and keeping resources and
 * plug-ins. Lambdas collect what a responder delivers, a recording port keeps the scripts it gets,
 * and a fixed list replaces random ids. Responder sinks write into locals by reference, so those
 * locals are declared before the responder, whose destruction may still call the sink.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/core/bounded_json.hpp"
#include "bridge/core/invocation.hpp"
#include "bridge/core/plugin.hpp"
#include "bridge/core/resources.hpp"
#include "bridge/core/webview.hpp"

namespace orvane::bridge {
namespace {

// Eight threads race to resolve copies of one responder. The shared flag lets the first through,
// so the count is 1, and the original reports answered though it never resolved anything itself.
TEST(Responder, AnswersOnceAcrossCopiesAndThreads) {
  std::atomic<int> delivered{0};
  Responder responder([&](CallOutcome) { ++delivered; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([copy = responder] { copy.resolve(nullptr); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_TRUE(responder.answered());
}

// A call whose every responder copy goes unanswered still settles, once, with a failure;
// one that must get no answer at all (a wrong invoke key) is withheld.
TEST(Responder, AnUnansweredCallFailsWhenItsLastCopyGoes) {
  // Declared outside the block because the sink runs from the destructor at the closing brace and
  // still needs it.
  std::vector<CallOutcome> delivered;
  {
    Responder responder([&](CallOutcome outcome) { delivered.push_back(std::move(outcome)); });
    // This copy goes unanswered with its thread, which must not settle the call while `responder`
    // shares the state.
    std::thread([copy = responder] { (void)copy; }).join();
    EXPECT_TRUE(delivered.empty()) << "a copy is still held";
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(delivered[0].isError());
  EXPECT_EQ(delivered[0].json, R"("the request was not answered")");

  delivered.clear();
  {
    Responder answered([&](CallOutcome outcome) { delivered.push_back(std::move(outcome)); });
    answered.resolve(1);
  }
  {
    // Withholding sets the flag without calling the sink, so neither resolve(2) nor the destructor
    // delivers anything, and the "1" from `answered` stays alone.
    Responder withheld([&](CallOutcome outcome) { delivered.push_back(std::move(outcome)); });
    withheld.withhold();
    withheld.resolve(2);
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].json, "1");
}

// Records every evaluation with the document it was meant for.
class RecordingPort : public WebViewPort {
 public:
  std::string label() const override { return "main"; }
  std::string windowLabel() const override { return "main"; }
  std::string currentUrl() const override { return {}; }
  void evaluateScript(DocumentId document, std::string script, EvalDone done) override {
    seen.emplace_back(document, std::move(script));
    // Reports success at once on the calling thread, so a test can compare outcomes right after
    // the call.
    if (done) done(std::nullopt);
  }
  std::vector<std::pair<DocumentId, std::string>> seen;
};

TEST(WebViewContext, ScriptsGoToItsDocumentUntilItIsGone) {
  auto port = std::make_shared<RecordingPort>();
  WebViewContext context(port, nullptr, 7);
  // Taken before markGone to show that the flag is shared and not a snapshot.
  auto flag = context.goneFlag();
  std::vector<std::optional<std::string>> outcomes;
  context.evaluateScript("a()", [&](std::optional<std::string> error) { outcomes.push_back(error); });
  context.markGone();
  EXPECT_TRUE(flag->load());
  context.evaluateScript("b()", [&](std::optional<std::string> error) { outcomes.push_back(error); });
  // With no callback, the dropped script must not lead to a call of an empty function.
  context.evaluateScript("c()");
  EXPECT_EQ(port->seen, (std::vector<std::pair<DocumentId, std::string>>{{7, "a()"}}));
  EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>{std::nullopt, "the document is gone"}));
}

TEST(BoundedJson, CountsNestingOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  // The third text opens object, array, object and array, so its depth is 4. In the fourth only
  // the outer array and the object count, giving 2.
  const std::vector<Case> cases = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {R"(["[[[[", "\"[[[", {"k]]}}": "{{{"}])", 2},  // brackets and escaped quotes in strings
      {"]]]][", 1},                                   // stray closers are the parser's business
      {std::string(5000, '['), kMaxJsonDepth + 1},    // counting stops past the limit
  };
  for (const auto& c : cases) EXPECT_EQ(jsonNestingDepth(c.text), c.depth) << c.text;
}

TEST(BoundedJson, ParsesUpToTheLimitAndRefusesBeyond) {
  // nested(2) gives "[[]]", so the number of levels equals the argument.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto atLimit = parseBoundedJson(nested(kMaxJsonDepth));
  ASSERT_TRUE(atLimit) << atLimit.error();
  EXPECT_TRUE(atLimit->is_array());
  auto beyond = parseBoundedJson(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "JSON value nested deeper than 1000 levels");
  // Texts that do not parse keep the reader's own message.
  auto broken = parseBoundedJson("{\"a\":");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("[json.exception.parse_error")) << broken.error();
}

TEST(CallOutcome, HostFailuresAreJsonStrings) {
  auto o = CallOutcome::error("Command \"x\" not found");
  EXPECT_TRUE(o.isError());
  EXPECT_EQ(o.json, R"("Command \"x\" not found")");
}

// Two unrelated kinds, so that a lookup can find an entry and still refuse its type.
struct Apple : Resource {};
struct Pear : Resource {};

TEST(ResourceTable, LookupChecksPresenceAndKind) {
  ResourceTable table;
  ResourceId id = table.add(std::make_shared<Apple>());
  EXPECT_TRUE(table.get<Apple>(id).has_value());
  EXPECT_EQ(table.get<Pear>(id).error(), "The resource id " + std::to_string(id) + " is invalid.");
  // The table holds one entry, so id + 1 is absent even if the addition wraps to 0.
  EXPECT_EQ(table.get<Apple>(id + 1).error(), "The resource id " + std::to_string(id + 1) + " is invalid.");
  table.clear();
  EXPECT_FALSE(table.get<Apple>(id).has_value());
}

TEST(ResourceTable, RedrawsAnIdThatIsInUse) {
  // The first add takes 7. The second draws 7 twice more, then settles on 9, which uses up the
  // list.
  std::vector<ResourceId> draws{7, 7, 7, 9};
  std::size_t next = 0;
  ResourceTable table([&] { return draws[next++]; });
  EXPECT_EQ(table.add(std::make_shared<Apple>()), 7u);
  EXPECT_EQ(table.add(std::make_shared<Apple>()), 9u);
  EXPECT_EQ(table.size(), 2u);
}

TEST(InvocationArgs, ErrorTexts) {
  Invocation call;
  call.command = "notify";
  call.payload = Json{{"present", 1}, {"nothing", nullptr}};
  EXPECT_EQ(call.requiredArg("options").error(), "command notify missing required key options");
  EXPECT_EQ(*call.requiredArg("present").value(), 1);
  EXPECT_EQ(call.optionalArg("nothing").value(), nullptr);
  EXPECT_EQ(call.optionalArg("absent").value(), nullptr);
  EXPECT_EQ(call.invalidArgs("options", "bad"), "invalid args `options` for command `notify`: bad");

  // Raw bytes have no named arguments, so even an optional key is an error here instead of reading
  // as absent.
  call.payload = Bytes{1, 2, 3};
  EXPECT_EQ(call.requiredArg("options").error(),
            "command notify expected a value for key options but the IPC call used a bytes payload");
  EXPECT_FALSE(call.optionalArg("options").has_value());
}

}  // namespace
}  // namespace orvane::bridge

#include "bridge/core/registry.hpp"

namespace orvane::bridge {
namespace {

// The tag tells apart two plug-ins registered under one name.
class NamedPlugin : public Plugin {
 public:
  NamedPlugin(std::string name, int tag) : name_(std::move(name)), tag(tag) {}
  std::string_view name() const override { return name_; }
  bool handle(Invocation&) override { return false; }
  std::string name_;
  int tag;
};

std::vector<std::string> order(const PluginRegistry& r) {
  std::vector<std::string> names;
  for (const auto& p : r.plugins()) names.emplace_back(p->name());
  return names;
}

TEST(PluginRegistry, ReRegisteringMovesTheIdentifierToTheEnd) {
  PluginRegistry r;
  ASSERT_TRUE(r.add(std::make_shared<NamedPlugin>("notification", 1)));
  ASSERT_TRUE(r.add(std::make_shared<NamedPlugin>("process", 1)));
  ASSERT_TRUE(r.add(std::make_shared<NamedPlugin>("updater", 1)));
  EXPECT_EQ(order(r), (std::vector<std::string>{"notification", "process", "updater"}));
  // The second "notification" goes to the end and does not take over the first one's place; tag 2
  // shows that find returns the new object.
  ASSERT_TRUE(r.add(std::make_shared<NamedPlugin>("notification", 2)));
  EXPECT_EQ(order(r), (std::vector<std::string>{"process", "updater", "notification"}));
  EXPECT_EQ(static_cast<NamedPlugin*>(r.find("notification"))->tag, 2);
  EXPECT_EQ(r.find("absent"), nullptr);
}

TEST(PluginRegistry, ReservedIdentifiersAreRefused) {
  PluginRegistry r;
  for (const char* name : {"core", "orvane"}) {
    auto added = r.add(std::make_shared<NamedPlugin>(name, 0));
    ASSERT_FALSE(added.has_value()) << name;
    EXPECT_NE(added.error().find(name), std::string::npos);
  }
  EXPECT_TRUE(r.plugins().empty());
}

}  // namespace
}  // namespace orvane::bridge
