#pragma once
// What a window's settings ask of its GTK window, and the window following its page into and
// out of full screen.

#include <webkit2/webkit2.h>

#include "config/config.hpp"
#include "host/shell/shell.hpp"

namespace orvane::gtk {

// Title, size and place, size limits, the window manager's hints, theme, transparency and
// icon. The window-manager functions the settings take away (maximise, minimise, close) are
// taken away when the window is realised, the first moment they can be.
void applyWindowSettings(GtkWindow* window, const config::WindowSettings& settings, const shell::WindowIcon& icon);

// `window` goes full screen when the page in `view` asks for it, and back when it leaves,
// for as long as the window exists.
void followPageFullscreen(WebKitWebView* view, GtkWindow* window);

}  // namespace orvane::gtk
