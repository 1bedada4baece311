#include "platform/gtk/error_page.hpp"

#include <nlohmann/json.hpp>

#include "base/markup/markup.hpp"

namespace orvane::gtk {
namespace {

// A JSON string that can stand inside a script element: "<" is escaped, so that no
// "</script>" in it can end the element.
std::string scriptString(const std::string& text) {
  const std::string literal = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (char c : literal) out += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return out;
}

// The product's look: its mark (the letters of the icon on its dark square), its ink and
// paper, light or dark as the desktop prefers.
constexpr const char* kStyle = R"(
:root { color-scheme: light dark; --ink: #16181d; --paper: #f4f5f7; --muted: #5b606b; --card: #ffffff;
        --line: #dfe1e6; --button: #16181d; --button-text: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --ink: #e8e9ec; --paper: #16181d; --muted: #a3a8b3; --card: #1f2229; --line: #2e323b;
          --button: #e8e9ec; --button-text: #16181d; }
}
body { font: 15px/1.5 system-ui, "Cantarell", "Noto Sans", sans-serif; color: var(--ink); background: var(--paper);
       display: flex; align-items: center; justify-content: center; min-height: 100vh; margin: 0; }
main { max-width: 34em; padding: 2.5em 3em; background: var(--card); border: 1px solid var(--line);
       border-radius: 12px; text-align: left; }
.mark { display: inline-flex; align-items: center; justify-content: center; width: 2.6em; height: 2.6em;
        border-radius: 0.6em; background: #16181d; color: #ffffff; font: 700 1em ui-monospace, "DejaVu Sans Mono",
        monospace; letter-spacing: 0.05em; box-shadow: 0 0 0 1px var(--line); }
h1 { font-size: 1.35em; margin: 0.8em 0 0.4em; }
p { margin: 0.6em 0; }
.address { font: 0.9em ui-monospace, "DejaVu Sans Mono", monospace; color: var(--muted); word-break: break-all; }
.when { color: var(--muted); }
button { font: inherit; font-weight: 600; padding: 0.55em 1.6em; margin-top: 1.2em; border: 0; border-radius: 8px;
         background: var(--button); color: var(--button-text); cursor: pointer; }
button:focus-visible { outline: 2px solid var(--muted); outline-offset: 2px; }
)";

}  // namespace

std::string renderErrorPage(const ErrorPage& page) {
  std::string paragraphs;
  for (const auto& paragraph : page.paragraphs) paragraphs += "<p>" + markup::escape(paragraph) + "</p>\n";
  // The time of the next attempt rather than a countdown: a page that stays up for a minute
  // at a time should not be drawn again every second. Likewise the time the wait began.
  std::string when;
  std::string whenScript;
  if (page.retryInSeconds) {
    when = R"(<p id="next" class="when"></p>)"
           "\n";
    whenScript = "const at = new Date(Date.now() + " + std::to_string(*page.retryInSeconds) + R"( * 1000);
document.getElementById('next').textContent = `Next attempt at ${at.toLocaleTimeString()}.`;
)";
  } else if (page.waitingForSeconds) {
    when = R"(<p id="since" class="when"></p>)"
           "\n";
    whenScript = "const since = new Date(Date.now() - " + std::to_string(*page.waitingForSeconds) + R"( * 1000);
document.getElementById('since').textContent = `Waiting since ${since.toLocaleTimeString()}.`;
)";
  }
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>)" +
         markup::escape(page.title) + "</title>\n<style>" + kStyle + R"(</style></head>
<body><main>
<div class="mark" aria-hidden="true">OT</div>
<h1>)" + markup::escape(page.title) +
         R"(</h1>
<p class="address">)" +
         markup::escape(page.address) + "</p>\n" + paragraphs + when +
         R"(<button id="retry" autofocus>Try again</button>
</main>
<script>
document.getElementById('retry').addEventListener('click', () => location.assign()" +
         scriptString(page.address) + R"());
)" + whenScript +
         R"(</script>
</body></html>
)";
}

}  // namespace orvane::gtk
