#pragma once
// A bar that finds text in a web view's page.

#include <webkit2/webkit2.h>

#include <string>

namespace orvane::gtk {

// Floats at the top right corner of `overlay`, above `view`, so opening it leaves the page
// its size. Enter and F3 find the next match, Shift+Enter and Shift+F3 the previous one,
// Escape closes it; it shows how many matches the page holds. Its widgets belong to
// `overlay`; the object itself must live as long as `view` (the caller ties the two).
class FindBar {
 public:
  FindBar(GtkOverlay* overlay, WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  ~FindBar();

  // Shows the bar with its text selected, so typing replaces it.
  void open();
  void close();
  // Without a text to find, these open the bar.
  void next();
  void previous();

 private:
  static gboolean onEntryKey(GtkWidget* entry, GdkEventKey* event, gpointer data);
  static void onTextChanged(GtkSearchEntry* entry, gpointer data);
  static void onCounted(WebKitFindController* finder, guint count, gpointer data);
  static void onNotFound(WebKitFindController* finder, gpointer data);
  static void onDestroyed(GtkWidget* bar, gpointer data);

  // Finds the entry's text from the start of the page, unless that is what was found last.
  bool searchEntryText();
  void showCount(guint count);

  WebKitWebView* view_;
  WebKitFindController* finder_;
  GtkWidget* bar_ = nullptr;  // null once the window has taken it down
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  std::string searched_;
};

}  // namespace orvane::gtk
