/*
 * Puts a line of text over a web view and hides it again after a timeout. One record per overlay,
 * made at the first notice and reused by later ones, holds the label and the id of the pending
 * timer. Showing, hiding and both teardown paths share that record, so a timer must be cancelled
 * before the record goes.
 */
#include "platform/gtk/notice.hpp"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/log/log.hpp"
#include "platform/gtk/widget_style.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kNoticeKey = "orvane-notice";
// Long enough to read a sentence twice.
constexpr guint kShownSeconds = 6;

constexpr const char* kStyle =
    ".orvane-notice { background-color: @theme_selected_bg_color; color: @theme_selected_fg_color;"
    " border-radius: 0 0 6px 6px; padding: 6px 12px; }";

struct Notice {
  GtkWidget* label = nullptr;
  guint timer = 0;
};

gboolean onHide(gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  // The source ends with this call, so its id is dropped here; otherwise the next notice would
  // pass a dead id to g_source_remove.
  notice->timer = 0;
  gtk_widget_hide(notice->label);
  return G_SOURCE_REMOVE;
}

Notice* noticeOf(GtkOverlay* overlay) {
  if (auto* notice = static_cast<Notice*>(g_object_get_data(G_OBJECT(overlay), kNoticeKey))) return notice;
  auto* notice = new Notice;
  notice->label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(notice->label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(notice->label), 80);
  styleWidget(notice->label, kStyle, "orvane-notice");
  gtk_widget_set_halign(notice->label, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(notice->label, GTK_ALIGN_START);
  // A gtk_widget_show_all on the window would otherwise reveal the empty label; it appears only
  // when showNotice shows it directly.
  gtk_widget_set_no_show_all(notice->label, TRUE);
  gtk_overlay_add_overlay(overlay, notice->label);
  // The label lets the pointer through to the page beneath it.
  gtk_overlay_set_overlay_pass_through(overlay, notice->label, TRUE);
  // The window may take the label down before the overlay lets go of this record.
  g_signal_connect(notice->label, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* notice = static_cast<Notice*>(data);
                     if (notice->timer) g_source_remove(notice->timer);
                     notice->timer = 0;
                     // The record can outlive the label, and showNotice takes null as the sign
                     // that nothing is left to write to.
                     notice->label = nullptr;
                   }),
                   notice);
  g_object_set_data_full(G_OBJECT(overlay), kNoticeKey, notice, [](gpointer data) {
    auto* notice = static_cast<Notice*>(data);
    if (notice->timer) g_source_remove(notice->timer);
    delete notice;
  });
  return notice;
}

#ifdef ORVANE_DEVELOPMENT_BUILD
// The end-to-end tests read what a person was shown.
void record(const std::string& text) {
  const char* log = std::getenv("ORVANE_TEST_NOTICE_LOG");
  if (log && *log) std::ofstream(log, std::ios::app) << nlohmann::json{{"notice", text}}.dump() << '\n';
}
#endif

}  // namespace

void showNotice(WebKitWebView* view, const std::string& text) {
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
  if (!GTK_IS_OVERLAY(parent)) return;
  Notice* notice = noticeOf(GTK_OVERLAY(parent));
  if (!notice->label) return;
  gtk_label_set_text(GTK_LABEL(notice->label), text.c_str());
  gtk_widget_show(notice->label);
  // Each notice gets its full time: one that comes 4 s after another cancels the old timer, which
  // would have hidden it after 2 s, and starts a new 6 s.
  if (notice->timer) g_source_remove(notice->timer);
  notice->timer = g_timeout_add_seconds(kShownSeconds, onHide, notice);
  log::debug("notice shown: {}", text);
#ifdef ORVANE_DEVELOPMENT_BUILD
  record(text);
#endif
}

}  // namespace orvane::gtk
