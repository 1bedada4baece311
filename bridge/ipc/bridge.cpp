/*
 * Carries calls from web pages to plug-ins and brings the answers back. A call arrives as an HTTP
 * request or as a text message; both become a PageCall, which routeOf checks for key, access and
 * plug-in before dispatch hands it over. An HTTP call is answered by its response, a message call
 * by a script evaluated in the document that sent it. The web view map, guarded by mutex_, ties
 * each call to one document, and a replaced document is retired together with its listeners,
 * parked bodies and resources. A web view has to be announced through webViewCreated first, since
 * calls under an unknown label are refused.
 */
#include "bridge/ipc/bridge.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "base/ascii/ascii.hpp"
#include "base/json/read.hpp"
#include "base/url/url.hpp"
#include "bridge/core/bounded_json.hpp"
#include "bridge/core/invocation.hpp"
#include "bridge/script/script_text.hpp"

namespace orvane::bridge::ipc {

using script::jsonForScript;
using script::jsStringLiteral;
using script::Quote;

namespace {

// The short product word the header error texts name the bridge by.
constexpr std::string_view kDisplayName = "Orvane";

// Carries a header error text, which readIpcHead turns into a 500 answer.
struct Failure {
  std::string message;
};

// Accepts tab and the bytes 0x20 to 0x7E. An empty value passes, while each byte of a non-ASCII
// UTF-8 character fails.
bool isVisibleAscii(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return false;
  }
  return true;
}

// The command key: the request path without its leading "/", percent-decoded.
std::string commandKeyOf(std::string_view uri) {
  // A path of /plugin%3Aevent%7Clisten?x=1 gives plugin:event|listen: the query is cut, the slash
  // dropped and the rest decoded. A URI with a scheme but no slash after the host gives an empty
  // key.
  std::string_view path = uri;
  if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    const std::size_t slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  // The cut comes before decoding, so an encoded question mark or hash stays part of the key.
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return url::percentDecode(path);
}

// Reads one bridge header: present, visible ASCII.
std::expected<std::string_view, Failure> bridgeHeader(const http::Headers& headers, std::string_view name,
                                                      std::string_view what) {
  auto value = headers.get(name);
  if (!value) return std::unexpected(Failure{fmt::format("missing {} header", name)});
  if (!isVisibleAscii(*value))
    return std::unexpected(Failure{fmt::format("{} {} header value must be a string", kDisplayName, what)});
  return *value;
}

// Builds on bridgeHeader, so a missing or non-ASCII value is reported before the number is looked
// at. Text that is not a decimal u32 gives the numeric string error.
std::expected<std::uint32_t, Failure> idHeader(const http::Headers& headers, std::string_view name,
                                               std::string_view what) {
  auto value = bridgeHeader(headers, name, what);
  if (!value) return std::unexpected(value.error());
  auto id = channel::parseDecimalU32(*value);
  if (!id)
    return std::unexpected(Failure{fmt::format("{} {} header value must be a numeric string", kDisplayName, what)});
  return *id;
}

// A page of another origin can read the answer only with the first header, and can see
// kResponseHeader only because the second one exposes it by name.
void addCorsHeaders(http::Response& response) {
  response.headers.set("Access-Control-Allow-Origin", "*");
  response.headers.set("Access-Control-Expose-Headers", std::string(kResponseHeader));
}

// Used for requests that fail before they reach a command. These answers carry no kResponseHeader,
// which tells them apart from a command's own error.
http::Response plainText(int status, std::string_view text) {
  auto response = http::Response::text(status, "text/plain", text);
  addCorsHeaders(response);
  return response;
}

// The status is 200 even when the command failed; the page learns success or failure from
// kResponseHeader. Errors take the JSON branch below, since only a raw success has a binary body.
http::Response dispatchedResponse(CallOutcome outcome) {
  http::Response response;
  response.status = 200;
  addCorsHeaders(response);
  response.headers.set(std::string(kResponseHeader), outcome.isError() ? "error" : "ok");
  if (outcome.kind == CallOutcome::Kind::RawOk) {
    response.headers.set("Content-Type", "application/octet-stream");
    response.body = std::move(outcome.raw);
  } else {
    response.headers.set("Content-Type", "application/json");
    response.body.assign(outcome.json.begin(), outcome.json.end());
  }
  return response;
}

// Looks at the first character after JSON whitespace and does not check the rest. Empty or blank
// text gives false.
bool isObjectOrArray(std::string_view jsonText) {
  const std::size_t first = jsonText.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (jsonText[first] == '{' || jsonText[first] == '[');
}

// The script expression for a JSON result answered directly.
std::string directJsonExpression(const std::string& jsonText, const std::string& safeJson) {
  // Engines read a long string through JSON.parse faster than the same data as an object literal.
  // Smaller values, and scalars of whatever size, are spliced as they are.
  if (isObjectOrArray(jsonText) && jsonText.size() > kJsonParseThreshold) {
    std::string literal = jsStringLiteral(jsonText, Quote::Single);
    // The quoted literal, which escaping can make longer than the JSON, has to stay below
    // 1073741822 bytes; otherwise the plain spliced form is used.
    if (literal.size() < (std::size_t{1} << 30) - 2) return "JSON.parse(" + literal + ")";
  }
  return safeJson;
}

// Answers a message-channel call by evaluating runCallback in the document.
Responder messageResponder(std::shared_ptr<WebViewContext> webview, std::uint32_t callbackId, std::uint32_t errorId,
                           bool deferrable) {
  // The responder shares ownership of the document's context, so the context stays valid however
  // late the answer comes, even if the web view shows another document by then.
  return Responder([webview = std::move(webview), callbackId, errorId, deferrable](CallOutcome outcome) {
    const WebViewContext& document = *webview;
    const auto fail = [&](const std::string& errorJson) {
      // An error that is not valid JSON still reaches the error callback, as a string holding the
      // raw text.
      auto safe = jsonForScript(errorJson);
      document.evaluateScript(channel::runCallbackScript(errorId, safe ? *safe : jsStringLiteral(errorJson)));
    };
    switch (outcome.kind) {
      case CallOutcome::Kind::Error: fail(outcome.json); return;
      case CallOutcome::Kind::JsonOk: {
        // The check comes before the choice of delivery, so a broken result goes to the error
        // callback on both paths.
        auto safe = jsonForScript(outcome.json);
        if (!safe) {
          // A result that is not JSON must not be spliced, nor reported as a success.
          fail(Json(safe.error()).dump());
          return;
        }
        // A scalar such as 42 or null is sent back directly even when deferrable. The text is
        // moved into deliver, so outcome.json must not be read after that call.
        if (deferrable && isObjectOrArray(outcome.json)) {
          channel::deliver(document, callbackId, channel::JsonText{std::move(outcome.json)}, std::nullopt);
          return;
        }
        document.evaluateScript(channel::runCallbackScript(callbackId, directJsonExpression(outcome.json, *safe)));
        return;
      }
      case CallOutcome::Kind::RawOk:
        // Raw bytes have no such test for their kind: deferrable alone decides between deliver and
        // an ArrayBuffer built inside the script.
        if (deferrable) {
          channel::deliver(document, callbackId, std::move(outcome.raw), std::nullopt);
          return;
        }
        document.evaluateScript(channel::runCallbackScript(callbackId, channel::arrayBufferExpression(outcome.raw)));
        return;
    }
  });
}

}  // namespace

// The init scripts are rendered from key_ and the event plug-in is built from events_. Members are
// initialised in the order the class declares them, not in the order listed here, so key_ and
// events_ must be declared before the members that use them. The access policy must not be null,
// because routeOf calls it unchecked.
Bridge::Bridge(PluginRegistry plugins, std::shared_ptr<AccessPolicy> access, ScriptOptions options,
               std::vector<std::string> pluginScripts, InvokeKey key)
    : plugins_(std::move(plugins)),
      access_(std::move(access)),
      key_(std::move(key)),
      initScripts_(renderInitScripts(options, key_, pluginScripts)),
      events_(std::make_shared<event::EventHub>()),
      eventPlugin_(std::make_shared<event::EventPlugin>(events_)),
      channelPlugin_(std::make_shared<channel::ChannelPlugin>()) {}

// Collects the scripts in registry order. The event and channel plug-ins are built by the
// constructor outside this registry, so their scripts are not gathered from here.
std::vector<std::string> Bridge::pageScriptsOf(const PluginRegistry& plugins) {
  std::vector<std::string> scripts;
  for (const auto& plugin : plugins.plugins())
    for (auto& script : plugin->pageScripts()) scripts.push_back(std::move(script));
  return scripts;
}

// Adds a web view, or replaces the one already known under the label, in which case its current
// document is retired. The new entry has no document yet; findDocument makes one on the first
// call.
void Bridge::webViewCreated(std::shared_ptr<WebViewPort> port, std::shared_ptr<ResourceTable> windowResources) {
  std::shared_ptr<WebViewContext> previous;
  {
    std::lock_guard lock(mutex_);
    // The label has to be read before port is moved into the entry.
    auto& entry = webviews_[port->label()];
    previous = takeCurrent(entry);
    entry = WebViewEntry{std::move(port), std::move(windowResources), nullptr, {}};
  }
  // Retiring calls into the event hub, the channel plug-in and the resource table, so it waits
  // until mutex_ has been released.
  if (previous) retire(previous);
}

// Detaches the current document and notes its number as gone. The caller must hold mutex_, and
// must retire the result after releasing it, unless it is null.
std::shared_ptr<WebViewContext> Bridge::takeCurrent(WebViewEntry& entry) {
  // A web view's documents are few at a time; a handful of replaced ones is plenty to
  // recognise a late call from one.
  constexpr std::size_t kGoneKept = 16;
  if (!entry.current) return nullptr;
  entry.gone.push_back(entry.current->document());
  // After documents 1 to 17 have been replaced in turn, 1 drops out and 2 to 17 remain.
  if (entry.gone.size() > kGoneKept) entry.gone.pop_front();
  // The move leaves entry.current null, which is how the other methods see that no document is on
  // record.
  return std::move(entry.current);
}

void Bridge::webViewDestroyed(std::string_view webviewLabel) {
  std::shared_ptr<WebViewContext> current;
  {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(std::string(webviewLabel));
    if (it == webviews_.end()) return;
    current = takeCurrent(it->second);
    // With the entry erased under the lock, later calls from this label fail as an unknown web
    // view while the cleanup below runs.
    webviews_.erase(it);
  }
  if (current) retire(current);
  // These two go by label, so they run even when the web view had no current document to retire.
  events_->removeWebView(webviewLabel);
  channelPlugin_->releaseWebView(webviewLabel);
}

// The commit names no document number, so this only retires the old document and leaves the new
// one to be created by its first call. It has to come before that call, or it would retire the new
// document itself.
void Bridge::documentCommitted(std::string_view webviewLabel) {
  std::shared_ptr<WebViewContext> previous;
  {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(std::string(webviewLabel));
    if (it == webviews_.end()) return;
    previous = takeCurrent(it->second);
  }
  if (previous) retire(previous);
}

// The same lookup for callers that do not need to know why it failed. It can likewise create a
// context and retire the one before it.
std::shared_ptr<WebViewContext> Bridge::document(std::string_view webviewLabel, DocumentId document) {
  Lookup lookup = Lookup::Found;
  return findDocument(webviewLabel, document, lookup);
}

// Finds the context of the calling document, creating it on its first call. With document 3
// current and 1 and 2 gone, a call from 3 gets the existing context, one from 2 fails as Gone, and
// one from 4 retires 3 and starts a new context. lookup is written only on failure, so callers set
// it to Found beforehand.
std::shared_ptr<WebViewContext> Bridge::findDocument(std::string_view webviewLabel, DocumentId document,
                                                     Lookup& lookup) {
  std::shared_ptr<WebViewContext> previous;
  std::shared_ptr<WebViewContext> context;
  {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(std::string(webviewLabel));
    if (it == webviews_.end()) {
      lookup = Lookup::NoWebView;
      return nullptr;
    }
    auto& entry = it->second;
    if (entry.current && entry.current->document() == document) return entry.current;
    // Number 0 stands for an unknown sender and is refused, so no context is made for it.
    if (document == 0 || std::find(entry.gone.begin(), entry.gone.end(), document) != entry.gone.end()) {
      lookup = Lookup::Gone;
      return nullptr;
    }
    // The old document must be taken out before entry.current is overwritten; otherwise its number
    // would not be recorded and it would not be retired.
    previous = takeCurrent(entry);
    entry.current = std::make_shared<WebViewContext>(entry.port, entry.windowResources, document);
    context = entry.current;
  }
  // The engine reports documents in the order they were shown: a call from another document
  // than the one on record means that one has been replaced, even when no commit said so.
  if (previous) retire(previous);
  return context;
}

void Bridge::retire(const std::shared_ptr<WebViewContext>& document) {
  // Marking comes first, because a document that is gone registers no listeners: one added during
  // the cleanup would otherwise outlive it.
  document->markGone();
  const std::string label = document->port().label();
  // The listeners and parked channel bodies belonged to the document that made them.
  events_->removeDocument(*document);
  channelPlugin_->releaseDocument(label, document->document());
  document->resources().clear();
}

// Empties the resource tables of the current documents and their windows, but leaves the web views
// registered and their documents current. The pointers are copied under the lock and the tables
// cleared after it, so releasing a resource does not happen while mutex_ is held.
void Bridge::releaseAll() {
  std::vector<std::shared_ptr<WebViewContext>> contexts;
  std::vector<std::shared_ptr<ResourceTable>> windows;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, entry] : webviews_) {
      if (entry.current) contexts.push_back(entry.current);
      if (entry.windowResources) windows.push_back(entry.windowResources);
    }
  }
  for (const auto& context : contexts) context->resources().clear();
  for (const auto& window : windows) window->clear();
}

// The head of an "ipc" request, read: everything but the payload. An answer to give at once
// when the head is not a call.
std::expected<Bridge::IpcHead, http::Response> Bridge::readIpcHead(WebViewPort& port, DocumentId document,
                                                                   const http::Request& request) {
  // Browsers send a CORS preflight without the page's custom headers, so it has to be answered
  // before the key or the ids are asked for.
  if (request.method == "OPTIONS") {
    http::Response response;
    addCorsHeaders(response);
    response.headers.set("Access-Control-Allow-Headers", "*");
    return std::unexpected(std::move(response));
  }
  if (request.method != "POST") return std::unexpected(plainText(405, "only POST and OPTIONS are allowed"));
  Lookup lookup = Lookup::Found;
  // This can make the sender the current document and retire its predecessor, even if a header
  // check further down then refuses the request.
  auto webview = findDocument(port.label(), document, lookup);
  if (!webview)
    return std::unexpected(plainText(500, lookup == Lookup::NoWebView ? "failed to acquire webview reference"
                                          : document == 0             ? "the document that sent the request is unknown"
                                                                      : "the document that sent the request is gone"));

  IpcHead head;
  head.call.commandKey = commandKeyOf(request.uri);
  // A missing Content-Type, or one that is not visible ASCII, counts as raw bytes. One that is
  // readable but yields no media type is refused.
  head.contentType = "application/octet-stream";
  head.contentTypeText = head.contentType;
  if (auto value = request.headers.get("Content-Type"); value && isVisibleAscii(*value)) {
    auto essence = http::mediaTypeEssence(*value);
    if (!essence) return std::unexpected(plainText(500, "unknown content type"));
    // For application/json; charset=utf-8 the essence is application/json, which the checks
    // compare, while the full trimmed text is kept for the error message.
    head.contentType = *essence;
    head.contentTypeText = std::string(ascii::trim(*value));
  }

  auto invokeKey = bridgeHeader(request.headers, kInvokeKeyHeader, "invoke key");
  if (!invokeKey) return std::unexpected(plainText(500, invokeKey.error().message));
  // The origin serves as the page URL by which routeOf classifies the caller, so a request without
  // a usable one cannot go on.
  auto origin = request.headers.get("Origin");
  if (!origin) return std::unexpected(plainText(500, "missing Origin header"));
  if (!isVisibleAscii(*origin)) return std::unexpected(plainText(500, "Origin header value must be a string"));
  auto originUrl = url::parse(*origin);
  if (!originUrl) return std::unexpected(plainText(500, "Origin header is not a valid URL"));
  auto callbackId = idHeader(request.headers, kCallbackHeader, "callback");
  if (!callbackId) return std::unexpected(plainText(500, callbackId.error().message));
  auto errorId = idHeader(request.headers, kErrorHeader, "error");
  if (!errorId) return std::unexpected(plainText(500, errorId.error().message));
  // Tested last, so a request that also has a bad header reports that header instead.
  if (head.contentType != "application/octet-stream" && head.contentType != "application/json")
    return std::unexpected(plainText(500, fmt::format("content type {} is not implemented", head.contentTypeText)));

  head.call.invokeKey = std::string(*invokeKey);
  head.call.pageUrl = originUrl->href();
  head.call.headers = request.headers;
  head.call.webview = std::move(webview);
  return head;
}

// Decides from the head alone whether the body is worth reading. A number is the largest body to
// accept; nullopt means the request ends here. In that case respond has been called, except after
// a key mismatch, which gets no answer.
std::optional<std::size_t> Bridge::screenIpcRequest(WebViewPort& port, DocumentId document, const http::Request& head,
                                                    Respond& respond) {
  // The document is taken as the request arrives: by the time its body has been read, the
  // window may show another one.
  auto read = readIpcHead(port, document, head);
  if (!read) {
    respond(std::move(read.error()));
    return std::nullopt;
  }
  auto route = routeOf(read->call);
  if (!route) return std::nullopt;
  // The refusal has the same form dispatch would give it, a 200 response marked as an error, so
  // the page cannot tell at which stage it was made.
  if (!*route) {
    respond(dispatchedResponse(CallOutcome::error((*route).error())));
    return std::nullopt;
  }
  return kMaxRequestBody;
}

// Handles the request with its body. The head is read again and dispatch repeats the routing, so
// this does not depend on screening, and a document replaced since then is noticed here.
void Bridge::handleIpcRequest(WebViewPort& port, DocumentId document, const http::Request& request, Respond respond) {
  auto head = readIpcHead(port, document, request);
  if (!head) return respond(std::move(head.error()));
  // A body of exactly kMaxRequestBody bytes still passes.
  if (request.body.size() > kMaxRequestBody) return respond(plainText(413, kRequestTooLarge));

  PageCall call = std::move(head->call);
  // readIpcHead lets through only two content types, so the other branch is JSON.
  if (head->contentType == "application/octet-stream") {
    call.payload = Bytes(request.body.begin(), request.body.end());
  } else {
    auto parsed =
        parseBoundedJson(std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
    if (!parsed) return respond(plainText(500, parsed.error()));
    call.payload = std::move(*parsed);
  }
  // The responder owns respond and refers to neither the port nor the request, so a plug-in may
  // answer after this method has returned.
  dispatch(std::move(call), Responder([respond = std::move(respond)](CallOutcome outcome) {
             respond(dispatchedResponse(std::move(outcome)));
           }));
}

// Handles a call sent as a JSON text message. Until the message has been read in full its callback
// ids are not relied on, so faults in its form are written to the document's console instead of
// being passed to the error callback.
void Bridge::handleMessage(WebViewPort& port, DocumentId document, std::string_view documentUrl,
                           std::string_view text) {
  // The parameter hides the method of the same name, so this-> is needed to call it.
  auto webview = this->document(port.label(), document);
  if (!webview) {
    std::fprintf(stderr, "ipc message from an unknown web view or document was dropped\n");
    return;
  }
  const auto reportParseError = [&](const std::string& message) {
    webview->evaluateScript(fmt::format("console.error({})", jsStringLiteral(message)));
  };

  // The size is checked before parsing, so an oversized message costs no parse.
  if (text.size() > kMaxRequestBody) return reportParseError(std::string(kRequestTooLarge));
  auto parsed = parseBoundedJson(text);
  if (!parsed) return reportParseError(parsed.error());
  Json message = std::move(*parsed);
  if (!message.is_object()) return reportParseError(json_read::invalidType(message, "an ipc message object"));
  auto cmd = json_read::requiredField(message, "cmd", json_read::readString);
  if (!cmd) return reportParseError(cmd.error());
  auto callbackId = json_read::requiredField(message, "callback", json_read::readU32);
  if (!callbackId) return reportParseError(callbackId.error());
  auto errorId = json_read::requiredField(message, "error", json_read::readU32);
  if (!errorId) return reportParseError(errorId.error());
  auto payload = message.find("payload");
  // Only an absent payload is an error; an explicit null is passed on as the payload.
  if (payload == message.end()) return reportParseError(json_read::missingField("payload"));
  auto invokeKey = json_read::requiredField(message, "invokeKey", json_read::readString);
  if (!invokeKey) return reportParseError(invokeKey.error());

  bool customProtocolBlocked = false;
  http::Headers headers;
  // Absent and null options mean the defaults, and another non-object is an error. Inside the
  // object the reading is lenient: a flag that is not a boolean and headers that are not strings
  // are skipped.
  if (auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object())
      return reportParseError(json_read::forMember(json_read::invalidType(*options, json_read::kMap), "options"));
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && blocked->is_boolean())
      customProtocolBlocked = blocked->get<bool>();
    if (auto extra = options->find("headers"); extra != options->end() && extra->is_object())
      for (const auto& [name, value] : extra->items())
        if (value.is_string()) headers.add(name, value.get<std::string>());
  }

  PageCall call;
  call.commandKey = std::move(*cmd);
  // This empties the payload inside message, which is not read again after this point.
  call.payload = std::move(*payload);
  call.pageUrl = std::string(documentUrl);
  call.invokeKey = std::move(*invokeKey);
  call.headers = std::move(headers);
  // Copied, not moved, because the responder below needs the context as well.
  call.webview = webview;
  // Answers that may be large are fetched over the custom protocol when the document can
  // still use it; the fetch command's own answer must come back directly, or fetching it
  // would park it again.
  const bool deferrable = !customProtocolBlocked && call.commandKey != channel::kFetchCommandKey;
  dispatch(std::move(call), messageResponder(std::move(webview), *callbackId, *errorId, deferrable));
}

void Bridge::reportKeyMismatch(std::string_view commandKey, std::string_view receivedKey) {
  // A frame without the key can make calls as fast as it likes: the line quotes a short
  // prefix of what it sent, and only a few such lines are written each second. The process's
  // own key is the secret that keeps frames off the bridge, so it is never written out.
  constexpr std::size_t kQuoted = 32;
  const auto now = std::chrono::steady_clock::now();
  std::size_t suppressed = 0;
  {
    std::lock_guard lock(mismatchMutex_);
    // The window starts with the first mismatch that comes at least a second after the last window
    // began. The count of lines held back is written together with that mismatch, so it stays
    // unreported until one arrives.
    if (now - mismatchWindowStart_ >= std::chrono::seconds(1)) {
      suppressed = mismatchSuppressed_;
      mismatchSuppressed_ = 0;
      mismatchLinesInWindow_ = 0;
      mismatchWindowStart_ = now;
    }
    if (mismatchLinesInWindow_ >= kMismatchLinesPerSecond) {
      ++mismatchSuppressed_;
      return;
    }
    ++mismatchLinesInWindow_;
  }
  const auto quoted = [](std::string_view text) {
    // A key of 32 bytes is quoted whole; one of 40 bytes shows its first 32 followed by the note
    // that there are 40 in all.
    if (text.size() <= kQuoted) return jsStringLiteral(text);
    return fmt::format("{} ({} bytes in all)", jsStringLiteral(text.substr(0, kQuoted)), text.size());
  };
  std::string line;
  if (suppressed > 0)
    line += fmt::format("{} more ipc calls with a wrong invoke key were dropped unreported\n", suppressed);
  line += fmt::format(
      "ipc call to {} dropped: invoke key mismatch, expected this process's key (not shown) but "
      "received {}\n",
      quoted(commandKey), quoted(receivedKey));
  // Both parts go out in one call, after the lock has been released.
  std::fputs(line.c_str(), stderr);
}

// The built-in event and channel plug-ins are looked at first, so a registered plug-in with the
// same name is not reached. The pointer is not owned by the caller, and routeOf reports null as a
// plug-in that was not found.
Plugin* Bridge::findPlugin(std::string_view name) const {
  if (name == eventPlugin_->name()) return eventPlugin_.get();
  if (name == channelPlugin_->name()) return channelPlugin_.get();
  return plugins_.find(name);
}

// Has three results: nullopt for a wrong invoke key, an error text for a call that is refused or
// names no known plug-in, and otherwise the route. Callers must keep the first two apart, because
// a wrong key gets no answer while a refusal does.
std::optional<std::expected<Bridge::Route, std::string>> Bridge::routeOf(const PageCall& call) {
  const CallerOrigin origin = access_->classifyOrigin(call.pageUrl);

  if (!key_.matches(call.invokeKey)) {
    reportKeyMismatch(call.commandKey, call.invokeKey);
    return std::nullopt;
  }

  WebViewPort& port = call.webview->port();
  const AccessDecision decision = access_->resolveAccess(call.commandKey, port.windowLabel(), port.label(), origin);

  constexpr std::string_view kPluginPrefix = "plugin:";
  const bool isPluginCommand = call.commandKey.starts_with(kPluginPrefix);

  // A call passes in one of three ways. An application command from local content needs no grant
  // when there is no manifest, the fetch command passes for whichever caller holds the key, and
  // the rest need the tables to admit them. Plug-in commands from local content therefore still
  // need a grant.
  const bool passes = (!isPluginCommand && origin.isLocal() && !decision.hasApplicationManifest) ||
                      call.commandKey == channel::kFetchCommandKey || decision.admitted;
  if (!passes) return std::unexpected(fmt::format("Command {} not allowed by ACL", call.commandKey));

  // This program registers no application commands.
  if (!isPluginCommand) return std::unexpected(fmt::format("Command {} not found", call.commandKey));

  // For plugin:event|listen the plug-in is event and the command listen. A second bar ends the
  // command, so plugin:event|listen|x gives listen too, and without a bar the command stays empty.
  const std::string_view rest = std::string_view(call.commandKey).substr(kPluginPrefix.size());
  const std::size_t bar = rest.find('|');
  Route route;
  route.pluginName = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) {
    std::string_view command = rest.substr(bar + 1);
    route.command = std::string(command.substr(0, command.find('|')));
  }
  route.plugin = findPlugin(route.pluginName);
  if (route.plugin == nullptr) return std::unexpected(fmt::format("plugin {} not found", route.pluginName));
  return route;
}

// The last step for both transports. A call that came as a message has its key and access checked
// here for the first time.
void Bridge::dispatch(PageCall call, Responder responder) {
  auto route = routeOf(call);
  if (!route) {
    // A call with a wrong key gets no answer at all, not even "not answered".
    responder.withhold();
    return;
  }
  if (!*route) {
    responder.reject((*route).error());
    return;
  }

  Invocation invocation;
  invocation.pluginName = std::move((*route)->pluginName);
  invocation.command = std::move((*route)->command);
  invocation.payload = std::move(call.payload);
  invocation.webview = std::move(call.webview);
  // Copied, because the rejections below still need the responder after the plug-in has received
  // its own.
  invocation.responder = responder;
  invocation.requestHeaders = std::move(call.headers);
  try {
    // False means the plug-in does not know the command, so the rejection is made here.
    if (!(*route)->plugin->handle(invocation))
      responder.reject(fmt::format("Command {} not found", invocation.command));
  } catch (const std::exception& e) {
    // A plug-in that throws must not take the web view's thread down with it; the call
    // still gets its one answer.
    responder.reject(e.what());
  }
}

}  // namespace orvane::bridge::ipc
