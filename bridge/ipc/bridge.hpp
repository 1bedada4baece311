#pragma once
// The page bridge: the scripts every document gets, both transports of a page call, and
// the dispatch of each call to its plug-in after the invoke-key and access checks.
//
// Usage by the host (the platform layer calls the hooks on the web view's thread):
//
//   ipc::Bridge bridge(registry, accessTables, ipc::ScriptOptions{},
//                      ipc::Bridge::pageScriptsOf(registry));
//   for (const auto& script : bridge.initScripts()) /* inject, top frame, document start */;
//   bridge.webViewCreated(port, windowResources);
//   // "ipc" scheme request:  bridge.handleIpcRequest(*port, document, request, respond);
//   // page message:          bridge.handleMessage(*port, document, senderDocumentUrl, text);
//   // new main-frame document: bridge.documentCommitted(port->label());
//   // web view gone:         bridge.webViewDestroyed(port->label());
//   // exit sequence:         bridge.releaseAll();
//
// `document` names the main-frame document that sent the call, as the engine identifies it
// (never anything the page sends). Everything the host sends back for a call outside the
// HTTP answer itself (message-transport answers, channel messages, events) goes to that
// document only, and stops once it is gone; so does long work done for it (a download).
//
// `respond` may be called on any thread (a plug-in may answer from a worker); the platform
// moves the answer to the web view's thread. It is called at most once per request, and
// never for a call whose invoke key does not match.

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/http/http.hpp"
#include "bridge/channel/channel.hpp"
#include "bridge/core/access_policy.hpp"
#include "bridge/core/invocation.hpp"
#include "bridge/core/registry.hpp"
#include "bridge/event/event.hpp"
#include "bridge/ipc/invoke_key.hpp"
#include "bridge/ipc/page_scripts.hpp"

namespace orvane::bridge::ipc {

inline constexpr std::string_view kCallbackHeader = "Orvane-Callback";
inline constexpr std::string_view kErrorHeader = "Orvane-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Orvane-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Orvane-Response";

// JSON objects and arrays longer than this reach the page through JSON.parse of a string
// literal, which engines parse faster than the same value as an object literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;

class Bridge {
 public:
  using Respond = std::function<void(http::Response)>;

  Bridge(PluginRegistry plugins, std::shared_ptr<AccessPolicy> access, ScriptOptions options,
         std::vector<std::string> pluginScripts, InvokeKey key = InvokeKey::generate());

  // Every page script of the registered plug-ins, in registration order.
  static std::vector<std::string> pageScriptsOf(const PluginRegistry& plugins);

  const InvokeKey& invokeKey() const { return key_; }
  // In injection order.
  const std::vector<std::string>& initScripts() const { return initScripts_; }
  event::EventHub& events() { return *events_; }

  // Registers a web view under its label; calls from it are dispatched from now on.
  void webViewCreated(std::shared_ptr<WebViewPort> port, std::shared_ptr<ResourceTable> windowResources = {});
  // Forgets the web view; its document is gone (see documentCommitted).
  void webViewDestroyed(std::string_view webviewLabel);
  // The web view's main frame shows a new document: the one that made calls until now is
  // gone. Its resources, event listeners and parked channel bodies are released, nothing
  // more is sent to it, and work that watches its gone flag stops.
  void documentCommitted(std::string_view webviewLabel);
  // Empties the resource table of every document and window, for the exit sequence.
  void releaseAll();

  // The state of `document` of the web view, made when first asked for. A web view shows one
  // document at a time: asking for another one means the previous one is gone, as when a
  // commit is reported, and a document that is gone never comes back (bridge windows keep
  // no back-forward cache). Null for a web view that is not registered, for document 0 and
  // for a document that is gone.
  std::shared_ptr<WebViewContext> document(std::string_view webviewLabel, DocumentId document);

  // Judges an "ipc" request by its head (method, address and headers; no body yet), before
  // the platform reads its body: the document, the invoke key, the access tables and the
  // plug-in are checked here, so that a caller without the key cannot make the host read and
  // hold a body. Returns the largest body to read for the call, or nothing when the call ends
  // here: answered through `respond`, or (a wrong key) never answered. A request whose
  // document is unknown (0) or gone is refused.
  std::optional<std::size_t> screenIpcRequest(WebViewPort& port, DocumentId document, const http::Request& head,
                                              Respond& respond);
  // A whole "ipc" request, its body included, checked again as screenIpcRequest does.
  void handleIpcRequest(WebViewPort& port, DocumentId document, const http::Request& request, Respond respond);
  // `documentUrl` is the address of the document that posted the message, as the engine
  // reports the sender; the call is judged by it.
  void handleMessage(WebViewPort& port, DocumentId document, std::string_view documentUrl, std::string_view text);

  // Lines about calls with a wrong invoke key written to standard error per second at most.
  static constexpr std::size_t kMismatchLinesPerSecond = 10;
  // The largest call a page may send, over either transport: the program's commands take
  // small arguments, and a page must not make the host hold any amount of memory.
  static constexpr std::size_t kMaxRequestBody = std::size_t{16} << 20;
  static constexpr std::string_view kRequestTooLarge = "the call is larger than 16777216 bytes";

 private:
  struct PageCall {
    std::string commandKey;
    Payload payload;
    std::string pageUrl;
    std::string invokeKey;
    http::Headers headers;
    std::shared_ptr<WebViewContext> webview;
  };
  struct IpcHead {
    PageCall call;
    std::string contentType;
    std::string contentTypeText;
  };
  // Where an admitted call goes.
  struct Route {
    Plugin* plugin = nullptr;
    std::string pluginName;
    std::string command;
  };

  std::expected<IpcHead, http::Response> readIpcHead(WebViewPort& port, DocumentId document,
                                                     const http::Request& request);
  // Checks the invoke key and the access tables and finds the plug-in: nothing for a wrong
  // key (such a call is never answered), else the route or the refusal's text.
  std::optional<std::expected<Route, std::string>> routeOf(const PageCall& call);
  struct WebViewEntry {
    std::shared_ptr<WebViewPort> port;
    std::shared_ptr<ResourceTable> windowResources;
    // The document shown now, once it has made a call.
    std::shared_ptr<WebViewContext> current;
    // The last documents that were replaced, whose calls are refused should any still come.
    std::deque<DocumentId> gone;
  };
  enum class Lookup { Found, NoWebView, Gone };
  std::shared_ptr<WebViewContext> findDocument(std::string_view webviewLabel, DocumentId document, Lookup& lookup);
  // Forgets the web view's current document; the caller retires it.
  static std::shared_ptr<WebViewContext> takeCurrent(WebViewEntry& entry);
  // Marks a document gone and releases what it held.
  void retire(const std::shared_ptr<WebViewContext>& document);
  void dispatch(PageCall call, Responder responder);
  Plugin* findPlugin(std::string_view name) const;
  void reportKeyMismatch(std::string_view commandKey, std::string_view receivedKey);

  PluginRegistry plugins_;
  std::shared_ptr<AccessPolicy> access_;
  InvokeKey key_;
  std::vector<std::string> initScripts_;
  std::shared_ptr<event::EventHub> events_;
  std::shared_ptr<event::EventPlugin> eventPlugin_;
  std::shared_ptr<channel::ChannelPlugin> channelPlugin_;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, WebViewEntry> webviews_;

  std::mutex mismatchMutex_;
  std::chrono::steady_clock::time_point mismatchWindowStart_{};
  std::size_t mismatchLinesInWindow_ = 0;
  std::size_t mismatchSuppressed_ = 0;
};

}  // namespace orvane::bridge::ipc
