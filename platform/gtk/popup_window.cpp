#include "platform/gtk/popup_window.hpp"

#include <set>
#include <string>

#include "platform/gtk/browser_keys.hpp"
#include "platform/gtk/crash_recovery.hpp"
#include "platform/gtk/dev_trust.hpp"
#include "platform/gtk/download_bar.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/drops.hpp"
#include "platform/gtk/notice.hpp"
#include "platform/gtk/origin.hpp"

namespace orvane::gtk {

struct Popup {
  PopupWindows* owner = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GTlsCertificate* devAuthority = nullptr;
  std::set<std::string> devTrustedHosts;
  // The rule of the page that opened this window, which counts it while it is open.
  std::shared_ptr<popup::PopupRule> openerRule;
};

namespace {

// The size a new window opens with (the page that asks for it gets no say, see onCreate).
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

struct Watch {
  PopupWindows* owner;
  GTlsCertificate* devAuthority;
  // The rule of the document the view shows now. The windows a document opened count against
  // it for as long as they are open, wherever the view goes; the next document starts afresh.
  std::shared_ptr<popup::PopupRule> rule = std::make_shared<popup::PopupRule>();
};

// Inputs the window system delivered to the view, which the page cannot make. Events sent
// by another program (XSendEvent) and lone modifier keys do not count.
gboolean onInput(GtkWidget*, GdkEvent* event, gpointer data) {
  bool counts = false;
  switch (event->type) {
    case GDK_BUTTON_PRESS: counts = !event->button.send_event; break;
    case GDK_KEY_PRESS: counts = !event->key.send_event && !event->key.is_modifier; break;
    case GDK_TOUCH_BEGIN: counts = !event->touch.send_event; break;
    default: break;
  }
  if (counts) static_cast<Watch*>(data)->rule->userInput(popup::PopupRule::Clock::now());
  return FALSE;
}

// The page that asked learns why nothing opened, in its console, as a browser would tell it;
// the person, who may have clicked for that window, reads it in the window.
void tellRefusal(WebKitWebView* opener, popup::PopupRule::Verdict verdict) {
  const std::string text = popup::PopupRule::refusalText(verdict);
  const std::string script = "console.warn(\"" + text + "\")";
  webkit_web_view_evaluate_javascript(opener, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  showNotice(opener, text);
}

void onOpenerLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Watch*>(data)->rule = std::make_shared<popup::PopupRule>();
}

// The site of the page always shows in the title, so that no page can pose as the terminal.
void onTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  const char* title = webkit_web_view_get_title(view);
  const char* address = webkit_web_view_get_uri(view);
  gtk_window_set_title(GTK_WINDOW(popup->window), popupTitle(address ? address : "", title ? title : "").c_str());
}

// window.close() from the page.
void onClose(WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<Popup*>(data)->window); }

gboolean onTlsErrors(WebKitWebView* view, char* failingUri, GTlsCertificate* certificate, GTlsCertificateFlags,
                     gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  if (!allowVouchedCertificate(webkit_web_view_get_context(view), popup->devAuthority, failingUri, certificate,
                               popup->devTrustedHosts))
    return FALSE;
  webkit_web_view_load_uri(view, failingUri);
  return TRUE;
}

void onPopupDestroyed(GtkWidget*, gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  if (popup->openerRule) popup->openerRule->closed();
  g_signal_handlers_disconnect_by_data(popup->view, popup);
  popup->owner->forget(popup);
  delete popup;
}

// The new window is not handed back to the web view: WebKitGTK lets a window with an opener
// only share the opener's web process and, with it, the opener's user-content manager, which
// holds the bridge's scripts and message handler. So the page gets no window object back
// (window.open returns null, as with "noopener"), and the address it asked for opens in a
// web view of the program's own making. A window for no address (window.open() to write into
// it) would stay empty, since its opener cannot reach it, so none is opened.
GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!address || !*address || g_strcmp0(address, "about:blank") == 0) return nullptr;
  if (const auto verdict = watch->rule->ask(popup::PopupRule::Clock::now());
      verdict != popup::PopupRule::Verdict::Open) {
    tellRefusal(opener, verdict);
    return nullptr;
  }
  watch->owner->open(opener, address, watch->devAuthority, watch->rule);
  return nullptr;
}

}  // namespace

void PopupWindows::watch(WebKitWebView* opener, GTlsCertificate* devAuthority) {
  auto* watch = new Watch{this, devAuthority};
  g_signal_connect_data(
      opener, "create", G_CALLBACK(onCreate), watch, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); },
      GConnectFlags{});
  // Connected before WebKit's own handlers run (they are the class's), so every input is
  // seen before the page's script can ask for a window in answer to it.
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_connect(opener, signal, G_CALLBACK(onInput), watch);
  g_signal_connect(opener, "load-changed", G_CALLBACK(onOpenerLoadChanged), watch);
}

void PopupWindows::open(WebKitWebView* opener, const char* address, GTlsCertificate* devAuthority,
                        std::shared_ptr<popup::PopupRule> rule) {
  // A content manager and settings of its own: none of the opener's scripts and handlers.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(opener),
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  auto* popup = new Popup{this, gtk_window_new(GTK_WINDOW_TOPLEVEL), view, devAuthority, {}, std::move(rule)};
  open_.insert(popup);
  GtkWindow* window = GTK_WINDOW(popup->window);
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener)); GTK_IS_WINDOW(top))
    if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(top))) gtk_window_set_icon(window, icon);
  gtk_container_add(GTK_CONTAINER(window), withDownloadBar(view, GTK_WIDGET(withBrowserKeys(view))));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), popup);
  g_signal_connect(view, "notify::uri", G_CALLBACK(onTitle), popup);
  g_signal_connect(view, "close", G_CALLBACK(onClose), popup);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), popup);
  g_signal_connect(popup->window, "destroy", G_CALLBACK(onPopupDestroyed), popup);
  watch(view, devAuthority);
  Downloads::allowDownloadsFrom(view);
  keepDropsInPage(view);
  recoverFromCrashes(view, address);
  gtk_widget_show(popup->window);
  webkit_web_view_load_uri(view, address);
}

void PopupWindows::closeAll() {
  while (!open_.empty()) gtk_widget_destroy((*open_.begin())->window);
}

}  // namespace orvane::gtk
