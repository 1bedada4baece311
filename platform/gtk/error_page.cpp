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

}  // namespace

std::string renderErrorPage(const ErrorPage& page) {
  std::string paragraphs;
  for (const auto& paragraph : page.paragraphs) paragraphs += "<p>" + markup::escape(paragraph) + "</p>\n";
  // The time of the next attempt rather than a countdown: a page that stays up for a minute
  // at a time should not be drawn again every second.
  std::string next;
  std::string nextScript;
  if (page.retryInSeconds) {
    next = R"(<p id="next"></p>)"
           "\n";
    nextScript = "const at = new Date(Date.now() + " + std::to_string(*page.retryInSeconds) + R"( * 1000);
document.getElementById('next').textContent = `Next attempt at ${at.toLocaleTimeString()}.`;
)";
  }
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>)" +
         markup::escape(page.title) + R"(</title>
<style>
body { font: 15px system-ui, sans-serif; color: #222; background: #f6f6f6; display: flex;
       align-items: center; justify-content: center; height: 100vh; margin: 0; }
main { max-width: 34em; text-align: center; }
code { word-break: break-all; }
button { font: inherit; padding: 0.5em 1.5em; margin-top: 1em; }
</style></head>
<body><main>
<h1>)" + markup::escape(page.title) +
         R"(</h1>
<p><code>)" +
         markup::escape(page.address) + "</code></p>\n" + paragraphs + next +
         R"(<button id="retry" autofocus>Try again</button>
</main>
<script>
document.getElementById('retry').addEventListener('click', () => location.assign()" +
         scriptString(page.address) + R"());
)" + nextScript +
         R"(</script>
</body></html>
)";
}

}  // namespace orvane::gtk
