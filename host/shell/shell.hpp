#pragma once
// The window system as the application host sees it. The GTK backend under platform/
// implements it; a Windows backend would implement the same interface.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/http/http.hpp"
#include "bridge/core/webview.hpp"
#include "config/config.hpp"

namespace orvane::shell {

// Everything a web view needs from the host. Every callback runs on the main thread.
struct WebViewHooks {
  // Scripts run in the top frame of every document before the page's own scripts.
  std::vector<std::string> initScripts;
  // Web views with these hooks carry the page bridge: their top documents get the message
  // function, and the back-forward cache is not used for them (a document that left the
  // window lost its calls' answers, so going back loads it anew).

  // A request on the "ipc" scheme, sent while the main frame showed `document` (0 when the
  // engine could not say), judged by its head (no body yet) before the backend reads its body:
  // returns the largest body the call may have, or nothing when the call ends here (answered
  // through `respond`, or left unanswered: the backend then fails the request).
  std::function<std::optional<std::size_t>(const std::shared_ptr<bridge::WebViewPort>& webview,
                                           bridge::DocumentId document, const http::Request& head,
                                           std::function<void(http::Response)>& respond)>
      screenIpcRequest;
  // The same request with its body, read without blocking the loop. `respond` may be called
  // later and from any thread; the backend moves the answer to the main thread.
  std::function<void(const std::shared_ptr<bridge::WebViewPort>& webview, bridge::DocumentId document,
                     http::Request request, std::function<void(http::Response)> respond)>
      onIpcRequest;

  // A text posted with window.ipc.postMessage by the top document `document`, whose address
  // is `documentUrl`, as the engine knows the sender; frames cannot post.
  std::function<void(const std::shared_ptr<bridge::WebViewPort>& webview, bridge::DocumentId document,
                     std::string documentUrl, std::string message)>
      onMessage;

  // A request for the local-content origin: the URI is rewritten to
  // "orvane://localhost/<path>"; `origin` is the requesting page's origin.
  std::function<http::Response(const std::string& uri, const std::string& origin)> onLocalRequest;

  // The web view came into being, or is being destroyed (its resource table is emptied).
  std::function<void(const std::shared_ptr<bridge::WebViewPort>& webview)> onCreated;
  // The main frame committed a new document: what the previous one held is released.
  std::function<void(const std::shared_ptr<bridge::WebViewPort>& webview)> onDocumentCommitted;
  std::function<void(const std::shared_ptr<bridge::WebViewPort>& webview)> onDestroyed;
};

struct Profile {
  std::string dataDirectory;  // cookies, local storage
  std::string cacheDirectory;
  std::string devCaFile;  // extra trusted authority of development builds, or empty
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // 32 x 32, rows top to bottom
  int width = 32;
  int height = 32;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The application id that the desktop entry, the icon and the notifications are named
  // after, and the name the desktop shows for the program. Called before start(), so the
  // window class of every window matches the installed desktop entry.
  virtual void setApplicationIdentity(const std::string& applicationId, const std::string& displayName) {
    (void)applicationId;
    (void)displayName;
  }

  // Connects to the window system. An error text when it cannot start.
  virtual std::expected<void, std::string> start() = 0;

  // Whether start() found the program already running for this person (under the
  // application id) and asked that copy to bring its window forward. The process then ends
  // with status 0 without a window of its own.
  virtual bool foundRunningInstance() const { return false; }

  // Runs the event loop on the calling (main) thread: `onReady` runs once when the loop has
  // started; the loop runs until an exit request or until the last window has closed.
  // Returns the code of the exit request, or 0 when the last window closed.
  virtual int run(std::function<void()> onReady) = 0;

  // Creates a window and its web view and starts loading its address. Main thread only.
  virtual std::expected<void, std::string> createWindow(const config::WindowSettings& settings, const Profile& profile,
                                                        const WindowIcon& icon, const WebViewHooks& hooks) = 0;

  // Posts `task` to the main thread. False once the loop has ended.
  virtual bool post(std::function<void()> task) = 0;

  // Asks the loop to stop with `code`. False once the loop has ended.
  virtual bool requestExit(int code) = 0;
};

// The backend of this platform.
std::unique_ptr<Shell> createPlatformShell();

}  // namespace orvane::shell
