/*
 * Turns a window's settings into GTK calls, with its size first fitted to the monitor it is
 * expected to open on, and ties the window's full screen state to its page. The settings have to
 * be applied before the window is realised, because both the visual and the handler for removed
 * window functions take effect at that point.
 */
#include "platform/gtk/window_settings.hpp"

#include <cstddef>

#include "platform/window-fit/window_fit.hpp"

namespace orvane::gtk {
namespace {

// The work area (the monitor less its panels) of the monitor a window opens on: the one under
// the pointer for a centred window, as GTK centres it there, the one at the window's place
// for a placed one, else the primary one.
window_fit::Size workAreaFor(const config::WindowSettings& s) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = nullptr;
  // Centring wins over coordinates, as it does when the window is placed. One coordinate alone
  // does not count, and the pointer decides then.
  if (s.x && s.y && !s.center) {
    monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(*s.x), static_cast<int>(*s.y));
  } else if (GdkSeat* seat = gdk_display_get_default_seat(display); seat && gdk_seat_get_pointer(seat)) {
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  // GDK may know no primary monitor, as on Wayland, so the first one listed is the last resort.
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace

void applyWindowSettings(GtkWindow* window, const config::WindowSettings& s, const shell::WindowIcon& icon) {
  gtk_window_set_title(window, s.title.c_str());
  std::optional<window_fit::Size> minimum;
  // One limit alone leaves the other side at 0: a minimum width of 400 gives 400 by 0.
  if (s.minWidth || s.minHeight)
    minimum = window_fit::Size{static_cast<int>(s.minWidth.value_or(0)), static_cast<int>(s.minHeight.value_or(0))};
  const auto fitted =
      window_fit::fitToWorkArea({static_cast<int>(s.width), static_cast<int>(s.height)}, minimum, workAreaFor(s));
  gtk_window_set_default_size(window, fitted.defaultSize.width, fitted.defaultSize.height);
  if (s.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  else if (s.x && s.y)
    gtk_window_move(window, static_cast<int>(*s.x), static_cast<int>(*s.y));

  GdkGeometry geometry{};
  int hints = 0;
  // The fitted minimum goes into the hints, not the one from the settings, so that it agrees with
  // the fitted default size.
  if (fitted.minimum) {
    geometry.min_width = fitted.minimum->width;
    geometry.min_height = fitted.minimum->height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (s.maxWidth || s.maxHeight) {
    // A side without a limit gets the largest short, since 0 would be taken as a real maximum: a
    // maximum width of 800 alone gives 800 by 32767.
    geometry.max_width = static_cast<int>(s.maxWidth.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(s.maxHeight.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_deletable(window, s.closable);
  gtk_window_set_keep_above(window, s.alwaysOnTop);
  gtk_window_set_keep_below(window, s.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(window, s.skipTaskbar);
  gtk_window_set_skip_pager_hint(window, s.skipTaskbar);
  gtk_window_set_accept_focus(window, s.focusable);
  gtk_window_set_focus_on_map(window, s.focus && s.focusable);
  if (s.visibleOnAllWorkspaces) gtk_window_stick(window);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
  // These GTK settings are shared by the program's windows, so the last window with a theme
  // decides for all. A window without one changes nothing.
  if (s.theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *s.theme == config::Theme::Dark,
                 nullptr);
  if (s.transparent) {
    // Without an alpha visual on this screen the window keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }

  // Four bytes a pixel, so a 32 by 32 icon needs 4096. Widening before multiplying avoids int
  // overflow, and an icon whose data does not match is skipped.
  const auto expected = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == expected) {
    // The bytes are copied, so the pixbuf does not depend on the caller's icon data.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(pixels);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }

  // With GDK_FUNC_ALL set, the other bits name the functions to take away.
  int removed = 0;
  if (!s.maximizable) removed |= GDK_FUNC_MAXIMIZE;
  if (!s.minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!s.closable) removed |= GDK_FUNC_CLOSE;
  // The bits travel inside the pointer itself, so there is nothing to free. The GDK window they
  // apply to exists only once the widget is realised.
  if (removed)
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       gdk_window_set_functions(gtk_widget_get_window(widget),
                                                static_cast<GdkWMFunction>(GDK_FUNC_ALL | GPOINTER_TO_INT(data)));
                     }),
                     GINT_TO_POINTER(removed));
}

void followPageFullscreen(WebKitWebView* view, GtkWindow* window) {
  // Connected for the window's lifetime: the handlers go when the window does.
  g_signal_connect_object(view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, GtkWindow* target) -> gboolean {
                            gtk_window_fullscreen(target);
                            // FALSE lets the signal go on to WebKit's own handling, which TRUE
                            // would stop.
                            return FALSE;
                          }),
                          window, static_cast<GConnectFlags>(0));
  g_signal_connect_object(view, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, GtkWindow* target) -> gboolean {
                            gtk_window_unfullscreen(target);
                            return FALSE;
                          }),
                          window, static_cast<GConnectFlags>(0));
}

}  // namespace orvane::gtk
