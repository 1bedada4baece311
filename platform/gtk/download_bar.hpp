#pragma once
// A window's downloads, shown to the person in a strip along the window's bottom edge, below
// the page: a line per download with its name, how much has arrived and how long the rest
// will take, and "Cancel"; once it has ended, "Open" and "Show in folder", or why it failed.
// The strip is the program's own widgets outside the page's area: no page script reaches it,
// and nothing a page draws can stand in for it.

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/downloads/download_progress.hpp"

namespace orvane::gtk {

// One download's line. Main thread. Its widgets belong to the window: once the window (or the
// person, dismissing an ended line) has taken them down, the calls change nothing.
class DownloadLine {
 public:
  DownloadLine(std::string name, std::function<void()> cancel);
  DownloadLine(const DownloadLine&) = delete;
  DownloadLine& operator=(const DownloadLine&) = delete;

  // How much has arrived of how much (when the server announced it).
  void progress(std::uint64_t received, std::optional<std::uint64_t> total);
  // Saved as `shownName`; "Open" and "Show in folder" run these.
  void saved(const std::string& shownName, std::function<void()> open, std::function<void()> show);
  void failed(const std::string& why);
  // Stopped by the person's "Cancel".
  void cancelled();

  bool ended() const { return state_ != State::Running; }
  GtkWidget* row() const { return row_; }

 private:
  enum class State { Running, Saved, Failed, Cancelled };

  static void onCancel(GtkButton*, gpointer data);
  static void onOpen(GtkButton*, gpointer data);
  static void onShow(GtkButton*, gpointer data);
  static void onDismiss(GtkButton*, gpointer data);
  static void onAllocated(GtkWidget*, GdkRectangle*, gpointer data);
  static void onDestroyed(GtkWidget*, gpointer data);

  void end(State state, const std::string& text);
  void record();

  std::string name_;
  State state_ = State::Running;
  std::string text_;
  double fraction_ = 0;
  std::function<void()> cancel_;
  std::function<void()> open_;
  std::function<void()> show_;
  downloads::TransferPace pace_;
  std::chrono::steady_clock::time_point shownAt_{};
  std::string recorded_;
  GtkWidget* row_ = nullptr;  // null once taken down
  GtkWidget* nameLabel_ = nullptr;
  GtkWidget* progressBar_ = nullptr;
  GtkWidget* statusLabel_ = nullptr;
  GtkWidget* cancelButton_ = nullptr;
  GtkWidget* openButton_ = nullptr;
  GtkWidget* showButton_ = nullptr;
  GtkWidget* dismissButton_ = nullptr;
};

// Puts `content` (what shows the page) above `view`'s download bar and returns the box holding
// both, to go into the window in place of `content`.
GtkWidget* withDownloadBar(WebKitWebView* view, GtkWidget* content);

// A new line for a download of `name` in the bar of `view`'s window, whose "Cancel" runs
// `cancel`. Null for a view without a bar, or one whose window has gone.
std::shared_ptr<DownloadLine> addDownloadLine(WebKitWebView* view, const std::string& name,
                                              std::function<void()> cancel);

}  // namespace orvane::gtk
