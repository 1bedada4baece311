#include "platform/gtk/crash_recovery.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/log/log.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kStateKey = "orvane-crash-recovery";

struct Recovery {
  std::string fallbackAddress;
  CrashBudget budget;
};

std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* recovery = static_cast<Recovery*>(data);
  const char* current = webkit_web_view_get_uri(view);
  const std::string address =
      current && *current && g_strcmp0(current, "about:blank") != 0 ? current : recovery->fallbackAddress;
  if (address.empty()) return;
  if (recovery->budget.takeReload(CrashBudget::Clock::now())) {
    log::error("the web process ended unexpectedly; loading {} again", address);
    webkit_web_view_load_uri(view, address.c_str());
    return;
  }
  log::error("the web process ended unexpectedly again; showing the error page for {}", address);
  // Shown in place of the address, so that the retry (and a reload by any other means) loads
  // the address itself.
  const std::string page = crashPage(address);
  webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), address.c_str());
}

}  // namespace

bool CrashBudget::takeReload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= std::chrono::minutes(1)) reloads_.pop_front();
  if (reloads_.size() >= perMinute_) return false;
  reloads_.push_back(now);
  return true;
}

std::string crashPage(const std::string& address) {
  // The address goes into the script as a JSON string; "<" is escaped so that no "</script>"
  // in it can end the script element.
  std::string literal = nlohmann::json(address).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string script;
  for (char c : literal) script += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>The page stopped working</title>
<style>
body { font: 15px system-ui, sans-serif; color: #222; background: #f6f6f6; display: flex;
       align-items: center; justify-content: center; height: 100vh; margin: 0; }
main { max-width: 34em; text-align: center; }
button { font: inherit; padding: 0.5em 1.5em; margin-top: 1em; }
</style></head>
<body><main>
<h1>The page stopped working</h1>
<p>The page at <code>)" +
         escapeHtml(address) + R"(</code> stopped several times in a row, so it is not being reloaded any more.</p>
<button id="retry" autofocus>Try again</button>
</main>
<script>
document.getElementById('retry').addEventListener('click', () => location.assign()" +
         script + R"());
</script>
</body></html>
)";
}

void recoverFromCrashes(WebKitWebView* view, std::string fallbackAddress) {
  auto* recovery = new Recovery{std::move(fallbackAddress), CrashBudget{}};
  g_object_set_data_full(G_OBJECT(view), kStateKey, recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), recovery);
}

}  // namespace orvane::gtk
