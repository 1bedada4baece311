#pragma once
// What a drop on a window's page does: only what the page makes of it.

#include <webkit2/webkit2.h>

namespace orvane::gtk {

// A file, link or text dropped on `view`'s page reaches the page as in browsers, whose own
// drop handlers may take it, and is put into a text field it is dropped on; a drop the page
// does not take does nothing. The web view by itself would go to a dropped file's or link's
// address, replacing the terminal and the person's work in it.
void keepDropsInPage(WebKitWebView* view);

}  // namespace orvane::gtk
