#pragma once
// The keys and mouse buttons users know from browsers, for a window's web view.

#include <webkit2/webkit2.h>

namespace orvane::gtk {

enum class BrowserKey { None, Reload, ReloadBypassingCache, Print, Find, FindNext, FindPrevious };

// F5 and Ctrl+R reload; Ctrl+Shift+R, Ctrl+F5 and Shift+F5 reload past the cache; Ctrl+P
// prints; Ctrl+F finds; F3 / Ctrl+G and Shift+F3 / Ctrl+Shift+G find the next and previous
// match. Zoom keys mean nothing.
BrowserKey browserKeyOf(const GdkEventKey* event);

// Does what `key` asks of `view` (which has the keys, see withBrowserKeys). False for None.
bool performBrowserKey(WebKitWebView* view, BrowserKey key);

// Gives `view` those keys, Alt+Left / Alt+Right and the mouse's back and forward buttons.
// The page sees each key first and keeps one for itself with preventDefault. Returns what
// to put in the window in place of the view: an overlay holding it, with the find bar
// floating above the page, so the page keeps its size.
GtkOverlay* withBrowserKeys(WebKitWebView* view);

}  // namespace orvane::gtk
