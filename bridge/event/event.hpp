#pragma once
// Events: named messages that reach page listeners registered through the event commands.
// The host keeps the listeners of each web view; the page keeps the matching records in
// its registry and turns a delivered emission into callback calls.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/plugin.hpp"
#include "bridge/core/webview.hpp"

namespace orvane::bridge::event {

inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";

// Every character ASCII alphanumeric or one of "-", "/", ":", "_".
bool isValidEventName(std::string_view name);

// Which windows or web views a listener listens to, or an emission goes to.
struct EmitTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for AnyLabel, Window, Webview and WebviewWindow

  static std::expected<EmitTarget, std::string> fromJson(const Json& value);
  Json toJson() const;
  friend bool operator==(const EmitTarget&, const EmitTarget&) = default;
};

using EventId = std::uint32_t;

// Listeners belong to the document that registered them: emissions reach that document only,
// and a web view's listeners go when its document is replaced or the web view is destroyed.
class EventHub {
 public:
  // Forgets the listeners of the document, or of whatever document the web view shows;
  // listener registrations die with their document.
  void removeDocument(const WebViewContext& document);
  void removeWebView(std::string_view webviewLabel);

  // Emits from host code to every listener of `event`, or to those that `target` reaches.
  // A bad name fails with "only alphanumeric, '-', '/', ':', '_' permitted for event
  // names: " and the name.
  std::expected<void, std::string> emit(std::string_view event, const Json& payload);
  std::expected<void, std::string> emitTo(const EmitTarget& target, std::string_view event, const Json& payload);

  // Registers a listener of the document `webview` and adds its record to the page
  // registry. A document that is gone registers nothing.
  EventId listen(const std::shared_ptr<WebViewContext>& webview, const std::string& event, const EmitTarget& target,
                 std::uint32_t handlerId);
  // Removes the listener host-side and, in the page, its record and handler callback.
  void unlisten(WebViewContext& webview, const std::string& event, EventId id);

 private:
  struct Listener {
    EmitTarget target;
    std::uint32_t handlerId;
  };
  struct WebViewListeners {
    std::shared_ptr<WebViewContext> webview;
    std::map<std::string, std::map<EventId, Listener>, std::less<>> byEvent;
  };
  void deliver(const EmitTarget* target, std::string_view event, const Json& payload);

  std::mutex mutex_;
  std::atomic<EventId> nextId_{0};
  std::map<std::string, WebViewListeners, std::less<>> webviews_;
};

// The "event" plug-in behind the page's listen, unlisten, emit and emit_to commands.
class EventPlugin : public Plugin {
 public:
  explicit EventPlugin(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}
  std::string_view name() const override { return "event"; }
  bool handle(Invocation& call) override;

 private:
  std::shared_ptr<EventHub> hub_;
};

}  // namespace orvane::bridge::event
