/*
 * Builds a small search bar over a web page and drives WebKit's find controller from it. Typing,
 * Enter and the buttons lead to searchEntryText, which starts a search only when the text differs
 * from searched_; otherwise next and previous step through the matches. Results come back later as
 * signals of the controller and end up in the count label. An empty searched_ means that no search
 * is on, and results arriving then are dropped.
 */
#include "platform/gtk/find_bar.hpp"

#include <fmt/format.h>

#include "platform/gtk/browser_keys.hpp"

namespace orvane::gtk {
namespace {

// Counting stops here; a page with more matches says so rather than making the count wait.
constexpr guint kMostMatchesCounted = 1000;
// Shared by the search and the count, so that both go by the same idea of a match.
constexpr auto kOptions = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The bar draws a background of its own: it floats over the page.
constexpr const char* kStyle =
    ".orvane-find-bar { background-color: @theme_bg_color; border: 1px solid @borders;"
    " border-top: none; border-radius: 0 0 6px 6px; padding: 4px 6px; }";

}  // namespace

FindBar::FindBar(GtkOverlay* overlay, WebKitWebView* view)
    : view_(view), finder_(WEBKIT_FIND_CONTROLLER(g_object_ref(webkit_web_view_get_find_controller(view)))) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(bar_);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "orvane-find-bar");
  g_object_unref(css);
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_widget_set_margin_end(bar_, 16);

  entry_ = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
  count_ = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);
  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(previous, "Previous match (Shift+Enter)");
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(next, "Next match (Enter)");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(close, "Close (Escape)");
  for (GtkWidget* button : {previous, next, close}) {
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    // Clicking a button leaves the keyboard focus in the entry, so typing and Enter go on working
    // there.
    gtk_widget_set_can_focus(button, FALSE);
  }
  for (GtkWidget* child : {entry_, count_, previous, next, close})
    gtk_box_pack_start(GTK_BOX(bar_), child, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
  gtk_widget_hide(bar_);
  // Keeps a later gtk_widget_show_all on the window from revealing the bar. It has to come after
  // the call above, which would otherwise skip the bar and leave its children hidden.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_overlay_add_overlay(overlay, bar_);

  g_signal_connect(entry_, "key-press-event", G_CALLBACK(onEntryKey), this);
  g_signal_connect(entry_, "search-changed", G_CALLBACK(onTextChanged), this);
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* bar) { bar->previous(); }), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* bar) { bar->next(); }), this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* bar) { bar->close(); }), this);
  g_signal_connect(bar_, "destroy", G_CALLBACK(onDestroyed), this);
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(onCounted), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(onNotFound), this);
}

// The finder is held: the view may let go of its own before it lets go of this bar.
FindBar::~FindBar() {
  // The controller can outlive this object, and its handlers carry a pointer to it.
  g_signal_handlers_disconnect_by_data(finder_, this);
  g_object_unref(finder_);
}

void FindBar::onDestroyed(GtkWidget*, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  // The children go down with the bar, so the three are cleared together; the methods that test
  // only bar_ rely on that.
  bar->bar_ = bar->entry_ = bar->count_ = nullptr;
}

void FindBar::open() {
  if (!bar_) return;
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::close() {
  if (!bar_ || !gtk_widget_get_visible(bar_)) return;
  gtk_widget_hide(bar_);
  webkit_find_controller_search_finish(finder_);
  // A count still on its way is now ignored, and the same text is searched afresh when the bar
  // opens again, since it differs from the empty string.
  searched_.clear();
  gtk_label_set_text(GTK_LABEL(count_), "");
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// True when the text was new and has been taken up, emptied text included; false when there is
// nothing new. With "cat" just typed the first call searches and returns true, and a second one
// returns false.
bool FindBar::searchEntryText() {
  if (!entry_) return false;
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text == searched_) return false;
  searched_ = text;
  if (text.empty()) {
    webkit_find_controller_search_finish(finder_);
    gtk_label_set_text(GTK_LABEL(count_), "");
  } else {
    webkit_find_controller_search(finder_, text.c_str(), kOptions, kMostMatchesCounted);
    webkit_find_controller_count_matches(finder_, text.c_str(), kOptions, kMostMatchesCounted);
  }
  return true;
}

void FindBar::next() {
  if (!bar_) return;
  if (!gtk_widget_get_visible(bar_) || gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return open();
  // A new search already goes to a match of its own, so stepping on as well would skip it. Enter
  // can come before search-changed, which GTK delays a little while typing; that signal then finds
  // the text already searched.
  if (!searchEntryText()) webkit_find_controller_search_next(finder_);
}

void FindBar::previous() {
  if (!bar_) return;
  if (!gtk_widget_get_visible(bar_) || gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return open();
  if (!searchEntryText()) webkit_find_controller_search_previous(finder_);
}

// With the limit at 1000, a count of 1000 reads "1000 matches" and anything higher "Over 1000
// matches".
void FindBar::showCount(guint count) {
  if (!count_) return;
  std::string text;
  if (count == 0)
    text = "No matches";
  else if (count == 1)
    text = "1 match";
  else if (count > kMostMatchesCounted)
    text = fmt::format("Over {} matches", kMostMatchesCounted);
  else
    text = fmt::format("{} matches", count);
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
}

void FindBar::onCounted(WebKitFindController*, guint count, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  if (!bar->searched_.empty()) bar->showCount(count);
}

void FindBar::onNotFound(WebKitFindController*, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  if (!bar->searched_.empty()) bar->showCount(0);
}

void FindBar::onTextChanged(GtkSearchEntry*, gpointer data) { static_cast<FindBar*>(data)->searchEntryText(); }

gboolean FindBar::onEntryKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  // Leaves out Caps Lock and Num Lock, which would otherwise make a plain Enter look modified.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_Escape:
      if (modifiers) break;
      bar->close();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Enter with other modifiers, such as Ctrl, leaves the switch and is tried as a browser key.
      // What that does not take either returns FALSE and reaches the entry as ordinary typing.
      if (modifiers == GDK_SHIFT_MASK)
        bar->previous();
      else if (!modifiers)
        bar->next();
      else
        break;
      return TRUE;
    default: break;
  }
  // The window's other keys work here as well: F3, a reload, printing.
  return performBrowserKey(bar->view_, browserKeyOf(event)) ? TRUE : FALSE;
}

}  // namespace orvane::gtk
