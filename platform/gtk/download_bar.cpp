/*
 * Builds a strip of download rows beneath a web view's content and keeps the rows in step with
 * their downloads. withDownloadBar has to run first: it hangs a Bar on the view, where
 * addDownloadLine looks it up and returns null if there is none. The line then takes progress
 * figures until saved, failed or cancelled ends it through one shared step. Widgets and the
 * objects behind them can go in either order, so destroy handlers null the pointers, and later
 * calls test those before touching GTK.
 */
#include "platform/gtk/download_bar.hpp"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/gtk/widget_style.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kBarKey = "orvane-download-bar";
// Set on a row, this key holds a heap-allocated shared_ptr to the line, not the line itself, so a
// reader must cast to that exact type.
constexpr const char* kLineKey = "orvane-download-line";
// Lines that have ended stay until dismissed; beyond this many lines the oldest ended ones go.
constexpr int kMostLines = 5;
// The figures change with every piece that arrives; a person reads them a few times a second.
constexpr auto kRefresh = std::chrono::milliseconds(250);

// The class names here must match the one given to styleWidget in withDownloadBar and the "name"
// class put on the label in DownloadLine's constructor.
constexpr const char* kStyle =
    ".orvane-downloads { background-color: @theme_bg_color; border-top: 1px solid @borders; padding: 4px 8px; }"
    ".orvane-downloads .name { font-weight: bold; }";

// Held by the view; the window may take the strip down before or after the view goes.
struct Bar {
  GtkWidget* strip = nullptr;  // null once the window has taken it down
  GtkWidget* lines = nullptr;

  ~Bar() {
    // When the view goes first, the strip's destroy handler would otherwise be left with a pointer
    // to this freed Bar.
    if (strip) g_signal_handlers_disconnect_by_data(strip, this);
  }
};

#ifdef ORVANE_DEVELOPMENT_BUILD
// The end-to-end tests read what a person was shown, and where its buttons are in the window.
void recordLine(const nlohmann::json& line) {
  const char* log = std::getenv("ORVANE_TEST_DOWNLOADS_LOG");
  if (log && *log) std::ofstream(log, std::ios::app) << line.dump() << '\n';
}
#endif

GtkWidget* button(const char* label, GCallback clicked, gpointer data) {
  GtkWidget* widget = gtk_button_new_with_mnemonic(label);
  g_signal_connect(widget, "clicked", clicked, data);
  gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  return widget;
}

// The lines box sits directly in the strip, so its parent is what gets hidden; addDownloadLine
// shows the strip again.
void hideWhenEmpty(GtkWidget* lines) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(lines));
  const bool empty = children == nullptr;
  g_list_free(children);
  if (empty)
    if (GtkWidget* strip = gtk_widget_get_parent(lines)) gtk_widget_hide(strip);
}

// Makes room for a new line: the oldest lines that have ended go first.
void trim(GtkWidget* lines) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(lines));
  int count = static_cast<int>(g_list_length(children));
  // Rows come in the order they were packed, oldest first, and the list is a copy, so destroying a
  // row does not upset the walk. With five rows of which the second has ended, that one goes and
  // the count drops to 4, leaving room for the new one. With five still running none goes, and the
  // strip grows to six.
  for (GList* child = children; child && count >= kMostLines; child = child->next) {
    auto* line = static_cast<std::shared_ptr<DownloadLine>*>(g_object_get_data(G_OBJECT(child->data), kLineKey));
    if (line && (*line)->ended()) {
      gtk_widget_destroy(GTK_WIDGET(child->data));
      --count;
    }
  }
  g_list_free(children);
}

}  // namespace

DownloadLine::DownloadLine(std::string name, std::function<void()> cancel)
    : name_(std::move(name)), text_("Starting"), cancel_(std::move(cancel)) {
  row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  nameLabel_ = gtk_label_new(name_.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(nameLabel_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(nameLabel_), 40);
  gtk_style_context_add_class(gtk_widget_get_style_context(nameLabel_), "name");
  progressBar_ = gtk_progress_bar_new();
  gtk_widget_set_hexpand(progressBar_, TRUE);
  gtk_widget_set_valign(progressBar_, GTK_ALIGN_CENTER);
  statusLabel_ = gtk_label_new(text_.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(statusLabel_), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(statusLabel_), 0);
  cancelButton_ = button("_Cancel", G_CALLBACK(onCancel), this);
  openButton_ = button("_Open", G_CALLBACK(onOpen), this);
  showButton_ = button("Show in _Folder", G_CALLBACK(onShow), this);
  dismissButton_ = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(dismissButton_, "Remove from the list");
  g_signal_connect(dismissButton_, "clicked", G_CALLBACK(onDismiss), this);
  gtk_widget_set_valign(dismissButton_, GTK_ALIGN_CENTER);
  for (GtkWidget* widget :
       {nameLabel_, progressBar_, statusLabel_, cancelButton_, openButton_, showButton_, dismissButton_})
    gtk_box_pack_start(GTK_BOX(row_), widget, widget == progressBar_ || widget == statusLabel_, TRUE, 0);
  gtk_widget_show_all(row_);
  // A new line is running, so of the buttons only Cancel stays visible; end() swaps in the others.
  for (GtkWidget* widget : {openButton_, showButton_, dismissButton_}) gtk_widget_hide(widget);
  // The handlers get a bare pointer to this line. It stays valid because addDownloadLine stores a
  // shared_ptr to the line on the row.
  g_signal_connect(row_, "size-allocate", G_CALLBACK(onAllocated), this);
  g_signal_connect(row_, "destroy", G_CALLBACK(onDestroyed), this);
}

void DownloadLine::progress(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (state_ != State::Running) return;
  const auto now = std::chrono::steady_clock::now();
  // Sampled before the refresh check, so pieces that are not shown still count towards the speed.
  pace_.sample(received, now);
  // The first figures show at once, later ones a few times a second.
  if (shownAt_ != std::chrono::steady_clock::time_point{} && now - shownAt_ < kRefresh) return;
  shownAt_ = now;
  text_ = downloads::progressText(received, total, pace_.bytesPerSecond());
  // 50 of 200 bytes gives 0.25, and more bytes than announced stops at 1.0. An unknown or zero
  // total gives 0, and the bar pulses below instead of filling.
  fraction_ = total && *total > 0 ? std::min(1.0, static_cast<double>(received) / static_cast<double>(*total)) : 0;
  if (!row_) return;
  gtk_label_set_text(GTK_LABEL(statusLabel_), text_.c_str());
  if (total && *total > 0)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar_), fraction_);
  else
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progressBar_));
  record();
}

void DownloadLine::saved(const std::string& shownName, std::function<void()> open, std::function<void()> show) {
  open_ = std::move(open);
  show_ = std::move(show);
  // Name and fraction are set before end(), because end() writes them out through record().
  name_ = shownName;
  fraction_ = 1;
  if (row_) gtk_label_set_text(GTK_LABEL(nameLabel_), name_.c_str());
  end(State::Saved, "Done");
}

void DownloadLine::failed(const std::string& why) { end(State::Failed, "Could not download: " + why); }

void DownloadLine::cancelled() { end(State::Cancelled, "Cancelled"); }

void DownloadLine::end(State state, const std::string& text) {
  // The first ending wins: a later one, or a late progress call, leaves the state and text as they
  // are.
  if (state_ != State::Running) return;
  state_ = state;
  text_ = text;
  // What a running download needed, such as the engine's object, goes now.
  cancel_ = {};
  if (!row_) return;
  gtk_label_set_text(GTK_LABEL(statusLabel_), text_.c_str());
  // The label cuts long text short, so the tooltip carries a failure's whole reason.
  gtk_widget_set_tooltip_text(statusLabel_, text_.c_str());
  if (state == State::Saved) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar_), 1);
  gtk_widget_set_visible(progressBar_, state == State::Saved);
  gtk_widget_hide(cancelButton_);
  gtk_widget_set_visible(openButton_, state == State::Saved);
  gtk_widget_set_visible(showButton_, state == State::Saved);
  gtk_widget_show(dismissButton_);
  record();
}

void DownloadLine::onCancel(GtkButton*, gpointer data) {
  auto* line = static_cast<DownloadLine*>(data);
  // The click does not end the line itself. It stays running until the download's owner answers
  // with cancelled() or another ending.
  if (line->cancel_) line->cancel_();
}

void DownloadLine::onOpen(GtkButton*, gpointer data) {
  auto* line = static_cast<DownloadLine*>(data);
  if (line->open_) line->open_();
}

void DownloadLine::onShow(GtkButton*, gpointer data) {
  auto* line = static_cast<DownloadLine*>(data);
  if (line->show_) line->show_();
}

void DownloadLine::onDismiss(GtkButton*, gpointer data) {
  auto* line = static_cast<DownloadLine*>(data);
  if (!line->row_ || line->state_ == State::Running) return;
  // The parent is fetched first, since destroying the row detaches it and may free this line with
  // it; nothing after that may use the line.
  GtkWidget* lines = gtk_widget_get_parent(line->row_);
  gtk_widget_destroy(line->row_);
  if (lines) hideWhenEmpty(lines);
}

void DownloadLine::onAllocated(GtkWidget*, GdkRectangle*, gpointer data) {
  // Buttons move when the line changes or the window is resized.
  static_cast<DownloadLine*>(data)->record();
}

void DownloadLine::onDestroyed(GtkWidget*, gpointer data) {
  auto* line = static_cast<DownloadLine*>(data);
  // The download may still hold the line after its row is gone. The null row turns later calls
  // away from the widgets, and clearing the callbacks releases what they captured.
  line->row_ = nullptr;
  line->cancel_ = {};
  line->open_ = {};
  line->show_ = {};
}

void DownloadLine::record() {
#ifdef ORVANE_DEVELOPMENT_BUILD
  if (!row_) return;
  // Indexed by the State value, so the order must follow the enum's.
  static constexpr const char* kStates[] = {"running", "saved", "failed", "cancelled"};
  nlohmann::json line{{"download", name_},
                      {"state", kStates[static_cast<int>(state_)]},
                      {"text", text_},
                      {"fraction", fraction_},
                      {"buttons", nlohmann::json::object()}};
  GtkWidget* window = gtk_widget_get_toplevel(row_);
  const std::pair<const char*, GtkWidget*> buttons[] = {
      {"Cancel", cancelButton_}, {"Open", openButton_}, {"Show in Folder", showButton_}, {"Remove", dismissButton_}};
  for (const auto& [label, widget] : buttons) {
    if (!gtk_widget_get_visible(widget) || !gtk_widget_get_mapped(widget)) continue;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    int x = 0;
    int y = 0;
    // A widget not yet given its place reports a width of 1, so it is left out until size-allocate
    // calls record() again. Positions are relative to the toplevel window.
    if (allocation.width > 1 && gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y))
      line["buttons"][label] = {x, y, allocation.width, allocation.height};
  }
  // The same picture twice says nothing new.
  std::string text = line.dump();
  if (text == recorded_) return;
  recorded_ = text;
  recordLine(line);
#endif
}

GtkWidget* withDownloadBar(WebKitWebView* view, GtkWidget* content) {
  auto* bar = new Bar;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
  bar->strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  bar->lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(bar->strip), bar->lines);
  styleWidget(bar->strip, kStyle, "orvane-downloads");
  gtk_box_pack_end(GTK_BOX(box), bar->strip, FALSE, FALSE, 0);
  gtk_widget_show(bar->lines);
  // Keeps a show_all on the window from revealing an empty strip. Since show_all then skips the
  // strip's children too, the lines box is shown by itself above.
  gtk_widget_set_no_show_all(bar->strip, TRUE);
  g_signal_connect(bar->strip, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* bar = static_cast<Bar*>(data);
                     bar->strip = nullptr;
                     bar->lines = nullptr;
                   }),
                   bar);
  // The view owns the Bar and deletes it; the strip's handler only clears pointers, so a strip
  // that goes first leaves a Bar that addDownloadLine recognises as closed.
  g_object_set_data_full(G_OBJECT(view), kBarKey, bar, [](gpointer data) { delete static_cast<Bar*>(data); });
  gtk_widget_show(box);
  return box;
}

std::shared_ptr<DownloadLine> addDownloadLine(WebKitWebView* view, const std::string& name,
                                              std::function<void()> cancel) {
  auto* bar = static_cast<Bar*>(g_object_get_data(G_OBJECT(view), kBarKey));
  if (!bar || !bar->lines) return nullptr;
  auto line = std::make_shared<DownloadLine>(name, std::move(cancel));
  // The row keeps its line as long as it is shown; the download keeps it as long as it runs.
  g_object_set_data_full(G_OBJECT(line->row()), kLineKey, new std::shared_ptr<DownloadLine>(line),
                         [](gpointer data) { delete static_cast<std::shared_ptr<DownloadLine>*>(data); });
  // Runs before the new row is packed, so the limit counts only the rows already there.
  trim(bar->lines);
  gtk_box_pack_start(GTK_BOX(bar->lines), line->row(), FALSE, FALSE, 0);
  gtk_widget_show(bar->strip);
  return line;
}

}  // namespace orvane::gtk
