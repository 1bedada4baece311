#pragma once
// What the main window shows, and does, when the terminal's page cannot be loaded.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace orvane::gtk {

// Loads `address` into `view` in the caller's way (the development authority settled first).
using AddressLoader = std::function<void(WebKitWebView* view, const std::string& address)>;

// From now on, when a main-frame load in `view` of an address with the origin of
// `terminalAddress` fails (no network, a name that does not resolve, a server that refuses,
// or, for the program's own loads, one that sends no answer for 60 s: the load is then
// stopped; or one whose page ends short of the length its server announced) or is answered
// with a server error (5xx), the program's own page says so above the view, in `overlay`,
// and the address is loaded again by itself after waits that grow from 2 s to a minute
// (RetrySchedule), at once when the system reports the network back, and when the user
// presses "Try again" or a reload key. The program's own loads are the start address
// (`terminalAddress`) and these attempts; when a page led the window to the address that
// failed, the attempts load the start address instead, so that no page can hold the window on
// an address of its choosing. A certificate nobody vouches for is shown the same way but tried
// again only when the user asks. Alt+Left (or the mouse's back button) on the page leaves it
// for the document the view showed before, where there is one, and stops the attempts. A load
// that commits takes the page away. A load cancelled by another is no failure, and failures of
// other origins get the web view's own handling.
//
// The page runs in a web view of its own on the same web context, with none of `view`'s
// scripts and handlers, at an opaque origin, neither the terminal's nor the local one.
void recoverFailedLoads(GtkOverlay* overlay, WebKitWebView* view, const std::string& terminalAddress,
                        AddressLoader load);

// In a view given to recoverFailedLoads: shows the page for a web process that keeps
// ending, whose button loads `address`; nothing is tried by itself. False for any other
// view.
bool showCrashPage(WebKitWebView* view, const std::string& address);

}  // namespace orvane::gtk
