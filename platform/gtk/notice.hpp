#pragma once
// A short line the person reads in a window, about something the program did in their name
// (a window or a download a page was refused), where a page's console would go unseen.

#include <webkit2/webkit2.h>

#include <string>

namespace orvane::gtk {

// Shows `text` over the top of `view`'s page for a few seconds, in the overlay that
// withBrowserKeys made for it; a later notice replaces the one shown. Does nothing for a
// view that has no such overlay.
void showNotice(WebKitWebView* view, const std::string& text);

}  // namespace orvane::gtk
