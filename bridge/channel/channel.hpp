#pragma once
// Channels: a stream of numbered messages from a command back to the page, through a
// callback the page registered and passed as "__CHANNEL__:<id>". Small messages travel
// inside the evaluated script; large ones are parked here and fetched by the page over the
// custom protocol, so no large literal is ever put into script.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "bridge/core/plugin.hpp"
#include "bridge/core/webview.hpp"

namespace orvane::bridge::channel {

inline constexpr std::string_view kPluginName = "__orvane-channel__";
inline constexpr std::string_view kFetchCommand = "fetch";
inline constexpr std::string_view kFetchCommandKey = "plugin:__orvane-channel__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Orvane-Channel-Id";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Bodies up to these sizes go inline; anything larger is parked and fetched.
inline constexpr std::size_t kMaxInlineJsonBytes = 8191;
inline constexpr std::size_t kMaxInlineRawBytes = 1023;

// A decimal unsigned 32-bit number with an optional leading "+", nothing else.
std::optional<std::uint32_t> parseDecimalU32(std::string_view text);

// A message body: JSON text or raw bytes.
struct JsonText {
  std::string text;
};
using Body = std::variant<JsonText, Bytes>;

// Bodies waiting to be fetched, kept apart per web view and document: a fetch finds only
// what was parked for the document that asks, and the host releases a document's bodies
// when it is replaced or its web view goes, so a body whose fetch never comes does not
// stay. Ids are drawn from the operating system's random source, so one document cannot
// guess another's; the lock is held only to insert or remove entries.
class ParkingLot {
 public:
  using IdSource = std::function<std::uint32_t()>;
  ParkingLot();
  // Tests give their own ids to show what a predictable source would allow.
  explicit ParkingLot(IdSource ids);

  static ParkingLot& shared();

  std::uint32_t park(std::string_view webviewLabel, DocumentId document, Body body);
  // Removes and returns the body that `document` of `webviewLabel` parked under `dataId`, so
  // a second fetch of the same id, or a fetch by another document, finds nothing.
  std::optional<Body> take(std::string_view webviewLabel, DocumentId document, std::uint32_t dataId);
  // Drops every body parked for the document, or for every document of the web view.
  void releaseDocument(std::string_view webviewLabel, DocumentId document);
  void releaseWebView(std::string_view webviewLabel);
  std::size_t size() const;

 private:
  using Bodies = std::unordered_map<std::uint32_t, Body>;
  IdSource ids_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::unordered_map<DocumentId, Bodies>> bodies_;
};

// Script that calls the page's runCallback with `callbackId` and the script expression
// `valueExpression`.
std::string runCallbackScript(std::uint32_t callbackId, std::string_view valueExpression);
// The expression for raw bytes: an ArrayBuffer holding them.
std::string arrayBufferExpression(const Bytes& bytes);

// Hands `body` to the callback `callbackId` of the document `webview`: inline within the
// thresholds, otherwise parked (in the shared lot, for that document) and fetched. With an
// index the value is the channel message { message, index }; without one (a deferred
// command answer) it is the body itself. A JSON text that does not parse, a document that
// is gone, or an evaluation failure, is reported through `done` and nothing is sent.
void deliver(const WebViewContext& webview, std::uint32_t callbackId, Body body, std::optional<std::uint64_t> index,
             WebViewPort::EvalDone done = {});

class ChannelHandle {
 public:
  // Reads the channel argument `key` of a call. Absent keys and bytes payloads fail with the
  // common argument texts; a value that is not a string fails as an invalid argument; a
  // string not in the "__CHANNEL__:<id>" form fails with the invalid-channel text.
  static std::expected<ChannelHandle, std::string> fromArgument(const Invocation& call, std::string_view key);
  // The same for a value already taken from the payload; a non-string gives the underlying
  // type message without the argument prefix.
  static std::expected<ChannelHandle, std::string> fromValue(const Json& value,
                                                             std::shared_ptr<WebViewContext> webview);

  std::uint32_t id() const { return state_->id; }

  // Each message takes the next index from a counter that every copy shares, so copies used
  // on several threads still number every message once. Messages go to the document that
  // made the call only; once it is gone they are dropped (`done` hears so).
  void send(const Json& message, WebViewPort::EvalDone done = {}) const;
  void send(Bytes message, WebViewPort::EvalDone done = {}) const;
  void sendJsonText(std::string jsonText, WebViewPort::EvalDone done = {}) const;

 private:
  // Shared by all copies; when the last copy goes, the end marker goes to the document.
  struct State {
    std::uint32_t id = 0;
    std::shared_ptr<WebViewContext> webview;
    std::atomic<std::uint64_t> counter{0};
    ~State();
  };
  explicit ChannelHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void sendBody(Body body, WebViewPort::EvalDone done) const;

  std::shared_ptr<State> state_;
};

// The built-in plug-in behind the fetch command that parked bodies are read with.
class ChannelPlugin : public Plugin {
 public:
  explicit ChannelPlugin(ParkingLot& lot = ParkingLot::shared()) : lot_(lot) {}
  std::string_view name() const override { return kPluginName; }
  bool handle(Invocation& call) override;
  // Drops what was parked for a document when it is replaced, and for all of a web view's
  // documents when the web view is destroyed.
  void releaseDocument(std::string_view webviewLabel, DocumentId document) {
    lot_.releaseDocument(webviewLabel, document);
  }
  void releaseWebView(std::string_view webviewLabel) { lot_.releaseWebView(webviewLabel); }

 private:
  ParkingLot& lot_;
};

}  // namespace orvane::bridge::channel
