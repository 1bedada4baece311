#pragma once
// What a web view does when its web process ends unasked.

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <string>

#include "platform/gtk/error_page.hpp"

namespace orvane::gtk {

// How many reloads a web view gets per minute after its web process ended unasked; a crash
// beyond that shows the error page.
inline constexpr std::size_t kCrashReloadsPerMinute = 3;

// Counts reloads over the last minute. Pure bookkeeping, so the bound can be tested without a
// web process to crash.
class CrashBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CrashBudget(std::size_t perMinute = kCrashReloadsPerMinute) : perMinute_(perMinute) {}

  // Whether a reload at `now` stays within the bound; if so it is counted.
  bool takeReload(Clock::time_point now);

 private:
  std::size_t perMinute_;
  std::deque<Clock::time_point> reloads_;
};

// The page shown once the reloads are used up: what happened and a button that loads
// `address` again.
ErrorPage crashPage(const std::string& address);

// From now on, when `view`'s web process crashes (or is ended for using too much memory), the
// page it showed is loaded again, `fallbackAddress` if it showed none, up to the budget; after
// that the error page is shown in its place: above the view when it recovers failed loads
// (load_recovery.hpp), else in it, at an opaque origin rather than the address's. A web
// process ended on purpose is left alone.
void recoverFromCrashes(WebKitWebView* view, std::string fallbackAddress);

}  // namespace orvane::gtk
