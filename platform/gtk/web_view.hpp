#pragma once
// One GTK window with its web view, and the port through which the bridge reaches it.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bridge/core/webview.hpp"
#include "host/shell/shell.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/loop.hpp"
#include "platform/gtk/popup_window.hpp"
#include "platform/gtk/profiles.hpp"
#include "platform/handoff/script_queue.hpp"

namespace orvane::gtk {

class PageScripts;

class ViewPort final : public bridge::WebViewPort {
 public:
  ViewPort(std::string label, std::shared_ptr<LoopState> loop);

  std::string label() const override { return label_; }
  std::string windowLabel() const override { return label_; }
  std::string currentUrl() const override;
  // Queued to the main loop (handoff::ScriptQueue); there the script goes to the web process
  // extension, which runs it only while the main frame shows `document`.
  void evaluateScript(bridge::DocumentId document, std::string script, EvalDone done = {}) override;

  // Main thread only.
  void setCommittedUrl(std::string url) { committedUrl_ = std::move(url); }
  void attach(WebKitWebView* view);
  void detach();
  bool attached() const;

 private:
  std::string label_;
  std::string committedUrl_;
  // The WebKit side of the script queue. Shared with the queue's tasks, which may run after
  // this port has gone and find the view detached then.
  std::shared_ptr<PageScripts> page_;
  handoff::ScriptQueue scripts_;
};

class WindowRegistry;

// Everything that belongs to one open window. Owned by the registry, freed when the
// window is destroyed.
struct WindowRecord {
  WindowRegistry* registry = nullptr;
  config::WindowSettings settings;
  shell::WebViewHooks hooks;
  std::string startUrl;
  std::shared_ptr<ViewPort> port;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  ProfileContext* profile = nullptr;
  // Hosts whose certificate this window has already accepted on the development
  // authority's word; a second failure for one of them is a real error, not a retry.
  std::set<std::string> devTrustedHosts;
  // The address of the document the main frame committed last. Unlike the view's address,
  // it does not move to a navigation's target before that target has replaced the page.
  std::string committedUri;
};

class WindowRegistry {
 public:
  explicit WindowRegistry(std::shared_ptr<LoopState> loop);
  ~WindowRegistry();

  std::expected<void, std::string> create(const config::WindowSettings& settings, const shell::Profile& profile,
                                          const shell::WindowIcon& icon, const shell::WebViewHooks& hooks);
  // Destroys every window still open (new windows that pages opened first), telling each
  // one's hooks first.
  void destroyAll();
  bool empty() const { return windows_.empty(); }
  // Brings the main window forward (deiconified, raised, focused). `activationToken` is the
  // desktop's startup or activation id for the user's action that asked for it, or empty.
  void present(const std::string& activationToken);
  // The application id that download notifications are shown under.
  void setApplicationId(const std::string& applicationId) { downloads_.setApplicationId(applicationId); }
  // Whether `record`'s window stays open for now, its close request held: closing the last
  // window would end the downloads that run, so the person is asked first whether to stop them
  // (a dialog; stopping them closes the window once they have ended and been told).
  bool holdClose(WindowRecord* record);

  // Called when the last window has gone.
  std::function<void()> onLastWindowClosed;

  const std::shared_ptr<LoopState>& loop() const { return loop_; }
  void forget(WindowRecord* record);

  // What the web process extension proves its "ipc" requests with (web_extension/message.hpp).
  const std::string& stampKey() const { return stampKey_; }
  // The extension's initialisation data for a web process that starts now: the stamp key and
  // the pages of the web views open now, every one of which carries the bridge.
  GVariant* extensionData() const;

 private:
  std::shared_ptr<LoopState> loop_;
  static void onCloseAnswer(GtkDialog* dialog, gint response, gpointer data);
  void stopDownloadsAndClose(const std::string& label);
  void finishClosing(const std::string& label);

  std::map<std::string, std::unique_ptr<WindowRecord>> windows_;
  // The question whether to stop the running downloads, while it is shown, and the window it
  // is about.
  GtkWidget* closeQuestion_ = nullptr;
  std::string closeQuestionFor_;
  // The person chose to stop the downloads and close: the window closes when they have ended.
  bool closing_ = false;
  // What timers hold instead of `this`; reset first when the registry goes.
  std::shared_ptr<WindowRegistry*> self_ = std::make_shared<WindowRegistry*>(this);
  std::string stampKey_;
  std::set<guint64> bridgePages_;
  // Closed by destroyAll, before the development authorities that their views use go.
  PopupWindows popups_;
  Downloads downloads_{platform::NotificationService::shared()};
  // Last, so that the contexts go first, right after destroyAll, before the downloads and the
  // popups that use them.
  ProfileContexts profiles_;
};

}  // namespace orvane::gtk
