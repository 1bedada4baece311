/*
 * Reloads a web view whose web process ended unasked, and stops doing so when it keeps happening.
 * The signal handler picks the address, then asks the view's own CrashBudget for a reload; once
 * that refuses, it shows an error page instead. The budget and the fallback address live in a
 * Recovery tied to the view.
 */
#include "platform/gtk/crash_recovery.hpp"

#include <utility>

#include "base/log/log.hpp"
#include "platform/gtk/load_recovery.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kStateKey = "orvane-crash-recovery";

struct Recovery {
  std::string fallbackAddress;
  CrashBudget budget;
};

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* recovery = static_cast<Recovery*>(data);
  const char* current = webkit_web_view_get_uri(view);
  // An empty address or about:blank counts as showing nothing. The text is copied here, before a
  // new load can change the view's own.
  const std::string address =
      current && *current && g_strcmp0(current, "about:blank") != 0 ? current : recovery->fallbackAddress;
  if (address.empty()) return;
  if (recovery->budget.takeReload(CrashBudget::Clock::now())) {
    log::error("the web process ended unexpectedly; loading {} again", address);
    webkit_web_view_load_uri(view, address.c_str());
    return;
  }
  log::error("the web process ended unexpectedly again; showing the error page for {}", address);
  if (showCrashPage(view, address)) return;
  // Shown in place of the address, so that a reload loads the address itself, but with no
  // base address: the page's own script runs at an opaque origin, not at the address's.
  const std::string page = renderErrorPage(crashPage(address));
  webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), "about:blank");
}

}  // namespace

bool CrashBudget::takeReload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= std::chrono::minutes(1)) reloads_.pop_front();
  // With the bound at 3 and reloads at 0, 10 and 20 s, one at 59 s is refused; at 60 s the first
  // has been dropped and there is room again. A refusal is not recorded, so repeated crashes do
  // not prolong the wait.
  if (reloads_.size() >= perMinute_) return false;
  reloads_.push_back(now);
  return true;
}

ErrorPage crashPage(const std::string& address) {
  return {.title = "The page stopped working",
          .address = address,
          .paragraphs = {"It stopped several times in a row, so it is not being reloaded any more."},
          .retryInSeconds = {},
          .waitingForSeconds = {}};
}

void recoverFromCrashes(WebKitWebView* view, std::string fallbackAddress) {
  auto* recovery = new Recovery{std::move(fallbackAddress), CrashBudget{}};
  // The view owns the Recovery and deletes it with its data, so the handler's pointer needs no
  // owner of its own.
  g_object_set_data_full(G_OBJECT(view), kStateKey, recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), recovery);
}

}  // namespace orvane::gtk
