#pragma once
// The program's own widgets drawn over or below the page take their look from a style sheet
// of their own, applied to one widget and named by a class.

#include <gtk/gtk.h>

namespace orvane::gtk {

// Gives `widget` the rules of `css` (a style sheet text) and the style class `styleClass`.
void styleWidget(GtkWidget* widget, const char* css, const char* styleClass);

}  // namespace orvane::gtk
