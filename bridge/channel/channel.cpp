/*
 * Carries message bodies from native code to a page callback by one of two routes. A small body is
 * written into the script that deliver evaluates; a larger one is parked under a fresh id, and the
 * script makes the page fetch it through ChannelPlugin, which takes it out of its lot. That must
 * be the shared lot deliver parks in, or fetches find nothing. ChannelHandle numbers each body
 * before passing it to deliver.
 */
#include "bridge/channel/channel.hpp"

#include <fmt/format.h>

#include "base/decimal/decimal.hpp"
#include "base/json/read.hpp"
#include "bridge/core/invocation.hpp"
#include "bridge/script/script_text.hpp"

namespace orvane::bridge::channel {

using script::jsonForScript;
using script::jsStringLiteral;

std::optional<std::uint32_t> parseDecimalU32(std::string_view text) {
  return decimal::parseUnsigned<std::uint32_t>(text, decimal::Plus::Accepted);
}

ParkingLot::ParkingLot() : ids_(randomResourceId) {}
ParkingLot::ParkingLot(IdSource ids) : ids_(std::move(ids)) {}

ParkingLot& ParkingLot::shared() {
  static ParkingLot lot;
  return lot;
}

std::uint32_t ParkingLot::park(std::string_view webviewLabel, DocumentId document, Body body) {
  std::lock_guard lock(mutex_);
  auto& parked = bodies_[std::string(webviewLabel)][document];
  // Two documents may hold the same id, since take looks up the label and document first. If the
  // source gives 0, 0, 1, the second body skips the repeated 0 and gets 1. The source runs under
  // the lock, so it must not call back into the lot.
  std::uint32_t id = ids_();
  while (parked.contains(id)) id = ids_();
  parked.emplace(id, std::move(body));
  return id;
}

std::optional<Body> ParkingLot::take(std::string_view webviewLabel, DocumentId document, std::uint32_t dataId) {
  std::lock_guard lock(mutex_);
  auto view = bodies_.find(std::string(webviewLabel));
  if (view == bodies_.end()) return std::nullopt;
  auto parked = view->second.find(document);
  if (parked == view->second.end()) return std::nullopt;
  auto it = parked->second.find(dataId);
  if (it == parked->second.end()) return std::nullopt;
  Body body = std::move(it->second);
  parked->second.erase(it);
  // Empty levels are removed from the inside out, since park creates them on demand and erasing
  // the web view first would invalidate the document iterator.
  if (parked->second.empty()) view->second.erase(parked);
  if (view->second.empty()) bodies_.erase(view);
  return body;
}

void ParkingLot::releaseDocument(std::string_view webviewLabel, DocumentId document) {
  // Declared before the lock, so it is destroyed after the mutex is released and freeing large
  // bodies does not hold up other threads.
  Bodies doomed;
  std::lock_guard lock(mutex_);
  auto view = bodies_.find(std::string(webviewLabel));
  if (view == bodies_.end()) return;
  auto parked = view->second.find(document);
  if (parked == view->second.end()) return;
  doomed.swap(parked->second);
  view->second.erase(parked);
  if (view->second.empty()) bodies_.erase(view);
}

void ParkingLot::releaseWebView(std::string_view webviewLabel) {
  std::unordered_map<DocumentId, Bodies> doomed;
  std::lock_guard lock(mutex_);
  auto view = bodies_.find(std::string(webviewLabel));
  if (view == bodies_.end()) return;
  doomed.swap(view->second);
  bodies_.erase(view);
}

std::size_t ParkingLot::size() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [label, documents] : bodies_)
    for (const auto& [document, parked] : documents) count += parked.size();
  return count;
}

std::string runCallbackScript(std::uint32_t callbackId, std::string_view valueExpression) {
  return fmt::format("window.__ORVANE_BRIDGE__.runCallback({}, {})", callbackId, valueExpression);
}

std::string arrayBufferExpression(const Bytes& bytes) {
  std::string out = "new Uint8Array([";
  // A byte takes at most three digits and a comma, and the closing text is nine characters, so the
  // string does not have to grow again.
  out.reserve(out.size() + bytes.size() * 4 + 10);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    fmt::format_to(std::back_inserter(out), "{}", bytes[i]);
  }
  out += "]).buffer";
  return out;
}

namespace {

std::string withIndex(std::string_view valueExpression, std::optional<std::uint64_t> index) {
  if (!index) return std::string(valueExpression);
  return fmt::format("{{ message: {}, index: {} }}", valueExpression, *index);
}

// Here response is the parameter of the arrow function, so the callback gets the fetched body
// where an inline script would have the literal. A failed fetch is only logged on the page's
// console.
std::string fetchScript(std::uint32_t callbackId, std::uint32_t dataId, std::optional<std::uint64_t> index) {
  return fmt::format(
      "window.__ORVANE_BRIDGE__.invoke({}, null, {{ headers: {{ {}: {} }} }})"
      ".then((response) => {}).catch((error) => console.error(error))",
      jsStringLiteral(kFetchCommandKey, script::Quote::Single),
      jsStringLiteral(kChannelIdHeader, script::Quote::Single),
      jsStringLiteral(std::to_string(dataId), script::Quote::Single),
      runCallbackScript(callbackId, withIndex("response", index)));
}

}  // namespace

void deliver(const WebViewContext& webview, std::uint32_t callbackId, Body body, std::optional<std::uint64_t> index,
             WebViewPort::EvalDone done) {
  if (webview.gone()) {
    if (done) done(std::string(kDocumentGoneText));
    return;
  }
  if (auto* json = std::get_if<JsonText>(&body)) {
    // Checked before the size is, so broken text is reported to done instead of being parked.
    auto safe = jsonForScript(json->text);
    if (!safe) {
      if (done) done(safe.error());
      return;
    }
    // The limit is measured on the text as sent, not on its script form, and a parked body is also
    // the text as sent: 8191 bytes go inline, 8192 are parked.
    if (json->text.size() <= kMaxInlineJsonBytes) {
      webview.evaluateScript(runCallbackScript(callbackId, withIndex(*safe, index)), std::move(done));
      return;
    }
  } else if (const auto& bytes = std::get<Bytes>(body); bytes.size() <= kMaxInlineRawBytes) {
    webview.evaluateScript(runCallbackScript(callbackId, withIndex(arrayBufferExpression(bytes), index)),
                           std::move(done));
    return;
  }
  const std::string label = webview.port().label();
  auto& lot = ParkingLot::shared();
  // Parked before the script is evaluated, so the page cannot ask for an id that is not there yet.
  const std::uint32_t dataId = lot.park(label, webview.document(), std::move(body));
  // The host releases a document's bodies after marking it gone; a body parked while that
  // happened is taken back here, so none stays behind for a document that cannot fetch it.
  if (webview.gone()) {
    lot.take(label, webview.document(), dataId);
    if (done) done(std::string(kDocumentGoneText));
    return;
  }
  webview.evaluateScript(fetchScript(callbackId, dataId, index), std::move(done));
}

std::expected<ChannelHandle, std::string> ChannelHandle::fromValue(const Json& value,
                                                                   std::shared_ptr<WebViewContext> webview) {
  if (!value.is_string()) return std::unexpected(json_read::invalidType(value, json_read::kString));
  const auto& text = value.get_ref<const std::string&>();
  std::optional<std::uint32_t> id;
  if (text.starts_with(kChannelPrefix)) id = parseDecimalU32(std::string_view(text).substr(kChannelPrefix.size()));
  if (!id)
    return std::unexpected(
        fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", text, kChannelPrefix));
  // Created only once the id has been read, because destroying a State sends an end marker to the
  // page.
  auto state = std::make_shared<State>();
  state->id = *id;
  state->webview = std::move(webview);
  return ChannelHandle(std::move(state));
}

std::expected<ChannelHandle, std::string> ChannelHandle::fromArgument(const Invocation& call, std::string_view key) {
  auto value = call.requiredArg(key);
  if (!value) return std::unexpected(value.error());
  auto handle = fromValue(**value, call.webview);
  // Only a wrong type is wrapped with the key; a malformed string keeps the text from fromValue,
  // which already quotes the value.
  if (!handle && !(*value)->is_string()) return std::unexpected(call.invalidArgs(key, handle.error()));
  return handle;
}

// Runs once, when the last handle lets go. The counter then equals the number of indexes given
// out, failed messages included, so after messages 0, 1 and 2 the marker carries 3.
ChannelHandle::State::~State() {
  if (!webview) return;
  webview->evaluateScript(runCallbackScript(id, fmt::format("{{ end: true, index: {} }}", counter.load())));
}

void ChannelHandle::sendBody(Body body, WebViewPort::EvalDone done) const {
  // The index is used up even if delivery fails, which leaves a gap in what the page sees. Taking
  // it and evaluating the script are separate steps, so with several threads scripts may be
  // evaluated out of index order.
  const std::uint64_t index = state_->counter.fetch_add(1);
  deliver(*state_->webview, state_->id, std::move(body), index, std::move(done));
}

void ChannelHandle::send(const Json& message, WebViewPort::EvalDone done) const {
  // Compact output; invalid UTF-8 is replaced rather than making dump throw.
  sendBody(JsonText{message.dump(-1, ' ', false, Json::error_handler_t::replace)}, std::move(done));
}

void ChannelHandle::send(Bytes message, WebViewPort::EvalDone done) const {
  sendBody(std::move(message), std::move(done));
}

void ChannelHandle::sendJsonText(std::string jsonText, WebViewPort::EvalDone done) const {
  sendBody(JsonText{std::move(jsonText)}, std::move(done));
}

bool ChannelPlugin::handle(Invocation& call) {
  if (call.command != kFetchCommand) return false;
  const auto header = call.requestHeaders.get(kChannelIdHeader);
  std::optional<std::uint32_t> dataId;
  if (header) dataId = parseDecimalU32(*header);
  if (!dataId) {
    call.responder.reject("missing channel id header");
    return true;
  }
  // A call always comes with its document; one without could only be a host mistake, and it
  // finds nothing rather than any document's body.
  auto body = call.webview ? lot_.take(call.webview->port().label(), call.webview->document(), *dataId) : std::nullopt;
  if (!body) {
    call.responder.reject("data not found");
    return true;
  }
  if (auto* json = std::get_if<JsonText>(&*body))
    call.responder.respond(CallOutcome::okJsonText(std::move(json->text)));
  else
    call.responder.respond(CallOutcome::okRaw(std::move(std::get<Bytes>(*body))));
  return true;
}

}  // namespace orvane::bridge::channel
