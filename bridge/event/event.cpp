/*
 * Routes named events from the host or a page to the documents that listen for them. The hub keeps
 * a listener map per web view label, guarded by one mutex, and each document holds a matching
 * record that is set and cleared by script. An emission picks the listener ids under the lock,
 * builds one script per web view and runs the scripts after the lock is released. EventPlugin
 * reads and checks the arguments of a page's call, then calls the hub and answers through the
 * responder.
 */
#include "bridge/event/event.hpp"

#include <fmt/format.h>

#include "base/json/read.hpp"
#include "bridge/core/invocation.hpp"
#include "bridge/script/script_text.hpp"

namespace orvane::bridge::event {

using script::jsonForScript;
using script::jsStringLiteral;
using script::Quote;

namespace {

// Serves both directions, so the names toJson writes are the ones fromJson reads.
constexpr std::pair<std::string_view, EmitTarget::Kind> kKinds[] = {
    {"Any", EmitTarget::Kind::Any},         {"AnyLabel", EmitTarget::Kind::AnyLabel},
    {"App", EmitTarget::Kind::App},         {"Window", EmitTarget::Kind::Window},
    {"Webview", EmitTarget::Kind::Webview}, {"WebviewWindow", EmitTarget::Kind::WebviewWindow},
};

bool hasLabel(EmitTarget::Kind kind) { return kind != EmitTarget::Kind::Any && kind != EmitTarget::Kind::App; }

// Whether a listener that listens to `listener` receives an emission sent to `emission`.
bool reaches(const EmitTarget& emission, const EmitTarget& listener) {
  using K = EmitTarget::Kind;
  if (emission.kind == K::Any || listener.kind == K::Any) return true;
  // App meets only App here, as Any was dealt with above; an emission to App never reaches a
  // Window listener.
  if (emission.kind == K::App || listener.kind == K::App) return emission.kind == listener.kind;
  if (emission.label != listener.label) return false;
  if (emission.kind == K::AnyLabel || listener.kind == K::AnyLabel) return true;
  // With equal labels, WebviewWindow matches both Window and Webview, while those two do not match
  // each other: an emission to Window "main" skips a Webview "main" listener.
  if (emission.kind == K::WebviewWindow || listener.kind == K::WebviewWindow) return true;
  return emission.kind == listener.kind;
}

std::string nameError(std::string_view name) {
  return fmt::format("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name);
}

// Used for a page's call, inside the invalid-args text; nameError serves emit and emitTo.
constexpr std::string_view kPageNameError =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

}  // namespace

bool isValidEventName(std::string_view name) {
  for (char c : name) {
    // Spelled-out ASCII ranges do not depend on the locale and refuse each byte of a non-ASCII
    // letter. "app:ready/1" passes and "app.ready" does not.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

std::expected<EmitTarget, std::string> EmitTarget::fromJson(const Json& value) {
  if (!value.is_object()) return std::unexpected(json_read::invalidType(value, json_read::kMap));
  EmitTarget target;
  auto kind = json_read::requiredField(
      value, "kind", [](const Json& member) { return json_read::readVariant<EmitTarget::Kind>(member, kKinds); });
  if (!kind) return std::unexpected(kind.error());
  target.kind = *kind;
  // A label sent with Any or App is ignored and stays empty.
  if (hasLabel(target.kind)) {
    auto label = json_read::requiredField(value, "label", json_read::readString);
    if (!label) return std::unexpected(label.error());
    target.label = std::move(*label);
  }
  return target;
}

Json EmitTarget::toJson() const {
  Json out = Json::object();
  for (auto [name, k] : kKinds)
    if (k == kind) out["kind"] = name;
  if (hasLabel(kind)) out["label"] = label;
  return out;
}

void EventHub::removeDocument(const WebViewContext& document) {
  std::lock_guard lock(mutex_);
  // A newer document may already hold this label, so the entry goes only if it still belongs to
  // this very object.
  if (auto it = webviews_.find(document.port().label()); it != webviews_.end() && it->second.webview.get() == &document)
    webviews_.erase(it);
}

void EventHub::removeWebView(std::string_view webviewLabel) {
  std::lock_guard lock(mutex_);
  if (auto it = webviews_.find(webviewLabel); it != webviews_.end()) webviews_.erase(it);
}

std::expected<void, std::string> EventHub::emit(std::string_view event, const Json& payload) {
  if (!isValidEventName(event)) return std::unexpected(nameError(event));
  deliver(nullptr, event, payload);
  return {};
}

std::expected<void, std::string> EventHub::emitTo(const EmitTarget& target, std::string_view event,
                                                  const Json& payload) {
  if (!isValidEventName(event)) return std::unexpected(nameError(event));
  deliver(&target, event, payload);
  return {};
}

void EventHub::deliver(const EmitTarget* target, std::string_view event, const Json& payload) {
  // The payload is spliced as JSON; dumping with replacement keeps it valid whatever the
  // strings hold, so the encoder cannot refuse it.
  const std::string payloadText =
      jsonForScript(payload.dump(-1, ' ', false, Json::error_handler_t::replace)).value_or("null");
  // Holding shared pointers keeps a context alive for the run below even if its entry is removed
  // once the lock is released.
  std::vector<std::pair<std::shared_ptr<WebViewContext>, std::string>> work;
  {
    std::lock_guard lock(mutex_);
    for (auto& [label, entry] : webviews_) {
      auto listeners = entry.byEvent.find(event);
      if (listeners == entry.byEvent.end()) continue;
      Json ids = Json::array();
      for (const auto& [id, listener] : listeners->second)
        if (target == nullptr || reaches(*target, listener.target)) ids.push_back(id);
      // unlisten can leave an empty listener map behind, and a target can rule out all ids; both
      // end here without a script.
      if (ids.empty()) continue;
      // For event "tick", payload 5 and ids 3 and 8, the call in the script is fn({event: 'tick',
      // payload: 5}, [3,8]).
      work.emplace_back(
          entry.webview,
          fmt::format("(function () {{ const fn = window[{}]; fn && fn({{event: {}, payload: {}}}, {}) }})()",
                      jsStringLiteral(kListenersFunction, Quote::Single), jsStringLiteral(event, Quote::Single),
                      payloadText, ids.dump()));
    }
  }
  // Evaluated outside the lock: a port may run the script synchronously.
  for (auto& [webview, script] : work) webview->evaluateScript(std::move(script));
}

EventId EventHub::listen(const std::shared_ptr<WebViewContext>& webview, const std::string& event,
                         const EmitTarget& target, std::uint32_t handlerId) {
  // The atomic counter hands out ids without the lock, and a number is used up even when the
  // document turns out to be gone.
  const EventId id = nextId_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    // Tested under the lock: if a document is marked gone before removeDocument runs, a late
    // listen cannot put its entry back.
    if (webview->gone()) return id;
    auto& entry = webviews_[webview->port().label()];
    // The web view shows another document now: the listeners of the previous one died with it.
    if (entry.webview != webview) entry = WebViewListeners{webview, {}};
    entry.byEvent[event][id] = Listener{target, handlerId};
  }
  const std::string record =
      fmt::format("{{target: {}, handlerId: {}}}", *jsonForScript(target.toJson().dump()), handlerId);
  // Runs after the hub has stored the listener. For "tick" with id 5 the record lands in
  // listeners['tick'][5], under the same id that deliver passes to the page.
  webview->evaluateScript(fmt::format(
      "(function () {{ const listeners = window[{0}]; const event = {1}; "
      "if (listeners[event] === undefined) {{ listeners[event] = {{}}; }} listeners[event][{2}] = {3}; }})()",
      jsStringLiteral(kListenersObject, Quote::Single), jsStringLiteral(event, Quote::Single), id, record));
  return id;
}

void EventHub::unlisten(WebViewContext& webview, const std::string& event, EventId id) {
  {
    std::lock_guard lock(mutex_);
    if (auto entry = webviews_.find(webview.port().label());
        entry != webviews_.end() && entry->second.webview.get() == &webview)
      if (auto listeners = entry->second.byEvent.find(event); listeners != entry->second.byEvent.end())
        listeners->second.erase(id);
  }
  // Sent even when the hub held no such listener; the script does nothing if the page has no event
  // plug-in object.
  webview.evaluateScript(
      fmt::format("(function () {{ const events = window.__ORVANE_BRIDGE__.plugins.event; "
                  "events && events.unregisterListener({}, {}); }})()",
                  jsStringLiteral(event, Quote::Single), id));
}

namespace {

std::expected<std::string, std::string> eventArg(const Invocation& call) {
  auto name = call.readArg("event", json_read::readString);
  if (!name) return std::unexpected(name.error());
  if (!isValidEventName(*name)) return std::unexpected(call.invalidArgs("event", kPageNameError));
  return name;
}

std::expected<EmitTarget, std::string> targetArg(const Invocation& call) {
  return call.readArg("target", EmitTarget::fromJson);
}

Json payloadArg(const Invocation& call) {
  auto value = call.optionalArg("payload");
  // An absent or null payload, or one that cannot be read, is sent as JSON null.
  return value && *value ? **value : Json();
}

}  // namespace

bool EventPlugin::handle(Invocation& call) {
  const auto fail = [&](const std::string& message) { call.responder.reject(message); };
  if (call.command == "listen") {
    auto event = eventArg(call);
    // `fail` returns nothing, so the comma yields true: the command was known and has been
    // answered with an error.
    if (!event) return fail(event.error()), true;
    auto target = targetArg(call);
    if (!target) return fail(target.error()), true;
    auto handler = call.readArg("handler", json_read::readU32);
    if (!handler) return fail(handler.error()), true;
    call.responder.resolve(hub_->listen(call.webview, *event, *target, *handler));
    return true;
  }
  if (call.command == "unlisten") {
    auto event = eventArg(call);
    if (!event) return fail(event.error()), true;
    auto id = call.readArg("eventId", json_read::readU32);
    if (!id) return fail(id.error()), true;
    hub_->unlisten(*call.webview, *event, *id);
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.command == "emit") {
    auto event = eventArg(call);
    if (!event) return fail(event.error()), true;
    if (auto sent = hub_->emit(*event, payloadArg(call)); !sent) return fail(sent.error()), true;
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.command == "emit_to") {
    // The target is read first, so when both arguments are bad the page hears about the target.
    auto target = targetArg(call);
    if (!target) return fail(target.error()), true;
    auto event = eventArg(call);
    if (!event) return fail(event.error()), true;
    if (auto sent = hub_->emitTo(*target, *event, payloadArg(call)); !sent) return fail(sent.error()), true;
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace orvane::bridge::event
