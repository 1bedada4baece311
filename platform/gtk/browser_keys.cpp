#include "platform/gtk/browser_keys.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/find_bar.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kStateKey = "orvane-browser-keys";
constexpr const char* kScriptWorld = "orvane-browser-keys";
constexpr const char* kMessageHandler = "orvaneBrowserKeys";

// The web view hands a key that the page did not take back to the window, emitting it again
// (so a handler connected after the view's own sees only those), but the arrow keys it
// always counts as taken, whatever the page did, so Alt+Left and Alt+Right never come back.
// For those two a script in a world of its own, which the page's scripts can neither see
// nor reach, reads the key's event once every listener of the page has had it.
constexpr const char* kArrowKeysScript = R"(
(() => {
  const host = window.webkit.messageHandlers.orvaneBrowserKeys;
  addEventListener('keydown', (event) => {
    if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
    const direction = event.key === 'ArrowLeft' ? 'back' : event.key === 'ArrowRight' ? 'forward' : '';
    if (direction) setTimeout(() => { if (!event.defaultPrevented) host.postMessage(direction); });
  }, true);
})();
)";

struct Binding {
  guint key;  // lower case
  guint modifiers;
  BrowserKey meaning;
};

constexpr guint kControl = GDK_CONTROL_MASK;
constexpr guint kShift = GDK_SHIFT_MASK;
constexpr Binding kBindings[] = {
    {GDK_KEY_F5, 0, BrowserKey::Reload},
    {GDK_KEY_F5, kControl, BrowserKey::ReloadBypassingCache},
    {GDK_KEY_F5, kShift, BrowserKey::ReloadBypassingCache},
    {GDK_KEY_r, kControl, BrowserKey::Reload},
    {GDK_KEY_r, kControl | kShift, BrowserKey::ReloadBypassingCache},
    {GDK_KEY_p, kControl, BrowserKey::Print},
    {GDK_KEY_f, kControl, BrowserKey::Find},
    {GDK_KEY_F3, 0, BrowserKey::FindNext},
    {GDK_KEY_F3, kShift, BrowserKey::FindPrevious},
    {GDK_KEY_g, kControl, BrowserKey::FindNext},
    {GDK_KEY_g, kControl | kShift, BrowserKey::FindPrevious},
};

struct BrowserKeys {
  std::unique_ptr<FindBar> findBar;
};

gboolean onUnhandledKey(GtkWidget* view, GdkEventKey* event, gpointer) {
  return performBrowserKey(WEBKIT_WEB_VIEW(view), browserKeyOf(event)) ? TRUE : FALSE;
}

// The web view passes the back and forward buttons (8 and 9) to the page as presses of the
// primary button, so the page cannot tell them apart and they are not passed on at all.
gboolean onButton(GtkWidget* view, GdkEventButton* event, gpointer) {
  if (event->button != 8 && event->button != 9) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    if (event->button == 8)
      webkit_web_view_go_back(WEBKIT_WEB_VIEW(view));
    else
      webkit_web_view_go_forward(WEBKIT_WEB_VIEW(view));
  }
  return TRUE;
}

void onArrowKeyMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const std::string_view direction = text;
  auto* view = WEBKIT_WEB_VIEW(data);
  if (direction == "back")
    webkit_web_view_go_back(view);
  else if (direction == "forward")
    webkit_web_view_go_forward(view);
  g_free(text);
}

// Outside the key's handler: the dialog runs a loop of its own, and the key may have been
// handed back by the web view from inside its own message handling.
gboolean printNow(gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top) && gtk_widget_get_visible(top)) {
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    if (webkit_print_operation_run_dialog(operation, GTK_WINDOW(top)) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
      g_object_unref(operation);
    else
      g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
  }
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

BrowserKey browserKeyOf(const GdkEventKey* event) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  guint key = gdk_keyval_to_lower(event->keyval);
  // With a layout whose letters are not Latin, Ctrl+R and the like are the keys where the
  // first layout has those letters, as in browsers.
  if ((modifiers & GDK_CONTROL_MASK) && !(key >= GDK_KEY_a && key <= GDK_KEY_z)) {
    GdkKeymap* keymap =
        gdk_keymap_get_for_display(event->window ? gdk_window_get_display(event->window) : gdk_display_get_default());
    guint latin = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(event->state),
                                            0, &latin, nullptr, nullptr, nullptr)) {
      latin = gdk_keyval_to_lower(latin);
      if (latin >= GDK_KEY_a && latin <= GDK_KEY_z) key = latin;
    }
  }
  for (const auto& binding : kBindings)
    if (binding.key == key && binding.modifiers == modifiers) return binding.meaning;
  return BrowserKey::None;
}

bool performBrowserKey(WebKitWebView* view, BrowserKey key) {
  switch (key) {
    case BrowserKey::None: return false;
    case BrowserKey::Reload: webkit_web_view_reload(view); return true;
    case BrowserKey::ReloadBypassingCache: webkit_web_view_reload_bypass_cache(view); return true;
    case BrowserKey::Print: g_idle_add(printNow, g_object_ref(view)); return true;
    case BrowserKey::Find:
    case BrowserKey::FindNext:
    case BrowserKey::FindPrevious: break;
  }
  auto* keys = static_cast<BrowserKeys*>(g_object_get_data(G_OBJECT(view), kStateKey));
  if (!keys) return false;
  if (key == BrowserKey::Find)
    keys->findBar->open();
  else if (key == BrowserKey::FindNext)
    keys->findBar->next();
  else
    keys->findBar->previous();
  return true;
}

GtkOverlay* withBrowserKeys(WebKitWebView* view) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  auto* keys = new BrowserKeys{std::make_unique<FindBar>(GTK_OVERLAY(overlay), view)};
  g_object_set_data_full(G_OBJECT(view), kStateKey, keys,
                         [](gpointer data) { delete static_cast<BrowserKeys*>(data); });

  g_signal_connect_after(view, "key-press-event", G_CALLBACK(onUnhandledKey), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(onButton), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(onButton), nullptr);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandler, kScriptWorld)) {
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kArrowKeysScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string signal = std::string("script-message-received::") + kMessageHandler;
    g_signal_connect_object(content, signal.c_str(), G_CALLBACK(onArrowKeyMessage), view, GConnectFlags{});
  }
  gtk_widget_show(overlay);
  return GTK_OVERLAY(overlay);
}

}  // namespace orvane::gtk
