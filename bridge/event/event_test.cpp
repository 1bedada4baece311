/*
 * Drives the event hub and its plug-in against fake web views that record each script they are
 * given. Page commands go through EventPlugin::handle with a responder that stores the outcome,
 * while host emissions call the hub directly, and both act on the same hub. Registering a listener
 * evaluates a script too, so tests drain the recorded scripts with takeScripts before checking
 * what an emission sent. Script and error texts are mostly compared in full, so rewording either
 * one breaks tests here.
 */
#include "bridge/event/event.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "bridge/core/invocation.hpp"
#include "bridge/testing/fake_webview.hpp"

namespace orvane::bridge::event {
namespace {

using testing::FakeWebView;

TEST(EventName, AllowedCharacters) {
  // The empty name passes because the rule is about the characters present, and it has none.
  for (std::string_view good : {"a", "orvane://resize", "A-b_c/d:9", ""}) EXPECT_TRUE(isValidEventName(good)) << good;
  // A letter outside ASCII and a trailing newline are refused just like a space or a dot.
  for (std::string_view bad : {"a b", "a.b", "é", "x'y", "a\n", "<b>"}) EXPECT_FALSE(isValidEventName(bad)) << bad;
}

TEST(EmitTargetParsing, KindsAndLabels) {
  // App takes no label, so the one supplied here is dropped and the parsed label is empty.
  const std::vector<std::pair<Json, EmitTarget>> good = {
      {{{"kind", "Any"}}, {EmitTarget::Kind::Any, ""}},
      {{{"kind", "App"}, {"label", "ignored"}}, {EmitTarget::Kind::App, ""}},
      {{{"kind", "AnyLabel"}, {"label", "main"}}, {EmitTarget::Kind::AnyLabel, "main"}},
      {{{"kind", "Window"}, {"label", "w"}}, {EmitTarget::Kind::Window, "w"}},
      {{{"kind", "Webview"}, {"label", "v"}}, {EmitTarget::Kind::Webview, "v"}},
      {{{"kind", "WebviewWindow"}, {"label", "x"}}, {EmitTarget::Kind::WebviewWindow, "x"}},
  };
  for (const auto& [json, target] : good) {
    EXPECT_EQ(EmitTarget::fromJson(json).value(), target) << json;
    // Parsing what toJson writes has to give back the same target.
    EXPECT_EQ(EmitTarget::fromJson(target.toJson()).value(), target);
  }
  // The last two cases show that a label is demanded, and its type checked, once the kind is one
  // that uses it.
  const std::vector<std::pair<Json, std::string>> bad = {
      {Json("Any"), R"(invalid type: string "Any", expected a map)"},
      {Json::object(), "missing field `kind`"},
      {{{"kind", "Nowhere"}},
       "unknown variant `Nowhere`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
       "`Webview`, `WebviewWindow` for `kind`"},
      {{{"kind", 1}},
       "invalid type: integer `1`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow` for `kind`"},
      {{{"kind", "Window"}}, "missing field `label`"},
      {{{"kind", "Window"}, {"label", 3}}, "invalid type: integer `3`, expected a string for `label`"},
  };
  for (const auto& [json, text] : bad) EXPECT_EQ(EmitTarget::fromJson(json).error(), text) << json;
}

class EventTest : public ::testing::Test {
 protected:
  // Runs one page command and returns its outcome. The responder writes into a local variable, so
  // the command has to answer before handle returns.
  CallOutcome run(std::string command, Json payload, std::shared_ptr<WebViewContext> context = nullptr) {
    CallOutcome outcome;
    Invocation call;
    call.command = std::move(command);
    call.payload = std::move(payload);
    call.webview = context ? context : mainContext;
    call.responder = Responder([&](CallOutcome o) { outcome = std::move(o); });
    EXPECT_TRUE(plugin.handle(call));
    return outcome;
  }
  // Registers through the page command and reads the new id from the JSON answer, so a failed
  // registration shows up here.
  EventId listen(std::string event, Json target, std::uint32_t handler,
                 std::shared_ptr<WebViewContext> context = nullptr) {
    auto outcome = run("listen", {{"event", event}, {"target", target}, {"handler", handler}}, context);
    EXPECT_FALSE(outcome.isError()) << outcome.json;
    return Json::parse(outcome.json).get<EventId>();
  }

  // The plug-in is built from the hub, so the hub has to be declared before it.
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
  EventPlugin plugin{hub};
  std::shared_ptr<FakeWebView> main = std::make_shared<FakeWebView>("main");
  std::shared_ptr<FakeWebView> other = std::make_shared<FakeWebView>("other");
  // Without a third argument the context stands for document 0, which is the number the document
  // test expects to see.
  std::shared_ptr<WebViewContext> mainContext = std::make_shared<WebViewContext>(main, nullptr);
  std::shared_ptr<WebViewContext> otherContext = std::make_shared<WebViewContext>(other, nullptr);
};

TEST_F(EventTest, ListenAddsThePageRecordAndEmitDeliversToMatchingIds) {
  const EventId any = listen("ready", {{"kind", "Any"}}, 100);
  const EventId mainOnly = listen("ready", {{"kind", "Webview"}, {"label", "main"}}, 101);
  // The target says what the listener listens to, not where it lives: this one is registered by
  // main's page.
  const EventId elsewhere = listen("ready", {{"kind", "Window"}, {"label", "other"}}, 102);
  listen("other-event", {{"kind", "Any"}}, 103);
  auto registration = main->takeScripts();
  // Four registrations give four scripts, one each.
  ASSERT_EQ(registration.size(), 4u);
  EXPECT_EQ(registration[0],
            "(function () { const listeners = window['__internal_unstable_listeners_object_id__']; const event = "
            "'ready'; if (listeners[event] === undefined) { listeners[event] = {}; } listeners[event][" +
                std::to_string(any) + "] = {target: {\"kind\":\"Any\"}, handlerId: 100}; })()");

  // The emission reaches the Any listener and the one for web view main, but not the one for
  // window other. In the script the payload's slash is escaped, which leaves the string unchanged
  // for the page while no closing script tag appears in the text.
  ASSERT_TRUE(hub->emitTo({EmitTarget::Kind::Webview, "main"}, "ready", Json{{"text", "</script>"}}));
  EXPECT_EQ(
      main->takeScripts(),
      std::vector<std::string>{"(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
                               "fn({event: 'ready', payload: {\"text\":\"<\\/script>\"}}, [" +
                               std::to_string(any) + "," + std::to_string(mainOnly) + "]) })()"});

  // An emission without a target reaches all three listeners of ready in a single script. The
  // closing bracket in the search also proves that the id for other-event is not appended.
  ASSERT_TRUE(hub->emit("ready", nullptr));
  const auto all = main->takeScripts();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(
      all[0].find("[" + std::to_string(any) + "," + std::to_string(mainOnly) + "," + std::to_string(elsewhere) + "]"),
      std::string::npos);
  EXPECT_TRUE(other->scripts().empty());  // its page registered nothing
}

TEST_F(EventTest, UnlistenStopsDeliveryAndCleansThePage) {
  const EventId id = listen("tick", {{"kind", "Any"}}, 7);
  auto outcome = run("unlisten", {{"event", "tick"}, {"eventId", id}});
  EXPECT_EQ(outcome.json, "null");
  EXPECT_EQ(main->scripts().back(),
            "(function () { const events = window.__ORVANE_BRIDGE__.plugins.event; events && "
            "events.unregisterListener('tick', " +
                std::to_string(id) + "); })()");
  // The registration and removal scripts are drained first, so anything found afterwards could
  // come only from the emission.
  main->takeScripts();
  ASSERT_TRUE(hub->emit("tick", 1));
  EXPECT_TRUE(main->scripts().empty());
}

TEST_F(EventTest, DestroyedWebViewReceivesNothing) {
  listen("tick", {{"kind", "Any"}}, 7, otherContext);
  other->takeScripts();
  hub->removeWebView("other");
  ASSERT_TRUE(hub->emit("tick", 1));
  EXPECT_TRUE(other->scripts().empty());
}

// Emissions reach only the document that registered the listener; a later document of the
// same web view starts without the earlier one's listeners, and one that is gone registers
// none.
TEST_F(EventTest, ListenersBelongToTheDocumentThatRegisteredThem) {
  const EventId first = listen("tick", {{"kind", "Any"}}, 7);
  // A second document of the same web view, with number 2.
  auto next = std::make_shared<WebViewContext>(main, nullptr, 2);
  hub->removeDocument(*next);  // not the listening document: its listeners stay
  main->takeScripts();
  ASSERT_TRUE(hub->emit("tick", 1));
  EXPECT_EQ(main->scriptDocuments(), std::vector<DocumentId>{0});

  const EventId second = listen("tick", {{"kind", "Any"}}, 8, next);
  // Once its document is gone, the listen command still answers with an id, but that id must not
  // turn up in the next emission.
  mainContext->markGone();
  listen("tick", {{"kind", "Any"}}, 9, mainContext);
  main->takeScripts();
  ASSERT_TRUE(hub->emit("tick", 1));
  ASSERT_EQ(main->scripts().size(), 1u);
  EXPECT_EQ(main->scriptDocuments(), std::vector<DocumentId>{2});
  // Only the listener of document 2 is named, so neither the first listener nor the one from the
  // gone document was carried over.
  EXPECT_NE(main->scripts()[0].find("[" + std::to_string(second) + "]"), std::string::npos) << main->scripts()[0];
  EXPECT_EQ(main->scripts()[0].find(std::to_string(first) + "]"), std::string::npos);

  hub->removeDocument(*next);
  main->takeScripts();
  ASSERT_TRUE(hub->emit("tick", 1));
  EXPECT_TRUE(main->scripts().empty());
}

TEST_F(EventTest, NameErrors) {
  EXPECT_EQ(hub->emit("bad name", 1).error(),
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name");
  EXPECT_EQ(hub->emitTo({EmitTarget::Kind::App, ""}, "a.b", 1).error(),
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b");
  // Errors reach the page as JSON strings, hence the quotes inside the raw literal. The wording
  // differs from the host-side error above and names the command instead of the event.
  const std::string pageText =
      R"("invalid args `event` for command `%s`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.")";
  for (auto [command, payload] : std::vector<std::pair<std::string, Json>>{
           {"listen", {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}},
           {"unlisten", {{"event", "a b"}, {"eventId", 1}}},
           {"emit", {{"event", "a b"}}},
           {"emit_to", {{"event", "a b"}, {"target", {{"kind", "Any"}}}}},
       }) {
    std::string expected = pageText;
    expected.replace(expected.find("%s"), 2, command);
    EXPECT_EQ(run(command, payload).json, expected);
  }
  // A missing argument and one of the wrong range give different texts; -1 is an integer but does
  // not fit u32.
  EXPECT_EQ(run("listen", {{"event", "x"}, {"target", {{"kind", "Any"}}}}).json,
            R"("command listen missing required key handler")");
  EXPECT_EQ(run("listen", {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", -1}}).json,
            R"("invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32")");
  // None of the refused calls may have left a registration script behind.
  EXPECT_TRUE(main->scripts().empty());
}

TEST_F(EventTest, UnknownCommandIsLeftToTheDispatcher) {
  Invocation call;
  call.command = "emit_all";
  call.webview = mainContext;
  // Returning false leaves the call unanswered, and Bridge::dispatch then rejects it as a command
  // that was not found.
  EXPECT_FALSE(plugin.handle(call));
}

}  // namespace
}  // namespace orvane::bridge::event
