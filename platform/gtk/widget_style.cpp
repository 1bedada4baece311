/*
 * Gives one widget a style sheet through a provider on its own style context, so the rules do not
 * reach its children.
 */
#include "platform/gtk/widget_style.hpp"

namespace orvane::gtk {

void styleWidget(GtkWidget* widget, const char* css, const char* styleClass) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, styleClass);
  // The style context keeps its own reference to the provider.
  g_object_unref(provider);
}

}  // namespace orvane::gtk
