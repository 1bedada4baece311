/*
 * Builds the list of script texts to inject into a page. The embedded sources are looked up by
 * name, their placeholders are filled from one table of values, and the results are listed in a
 * fixed order, with the plug-ins' scripts placed just before the last one. Strings pass through
 * jsStringLiteral on their way into the table, so templates receive finished expressions. A
 * missing script or value stops the process with a line on standard error.
 */
#include "bridge/ipc/page_scripts.hpp"

#include <cstdio>
#include <cstdlib>

#include "bridge/script/script_text.hpp"

namespace orvane::bridge::ipc {

using script::jsonForScript;
using script::jsStringLiteral;
using script::Quote;

namespace detail {

std::string renderTemplate(std::string_view source, const std::vector<TemplateValue>& values) {
  static constexpr std::string_view kOpen = "__TEMPLATE_";
  std::string out;
  out.reserve(source.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = source.find(kOpen, pos);
    if (start == std::string_view::npos) break;
    const std::size_t nameStart = start + kOpen.size();
    const std::size_t end = source.find("__", nameStart);
    const std::string_view name =
        end == std::string_view::npos ? source.substr(nameStart) : source.substr(nameStart, end - nameStart);
    const TemplateValue* value = nullptr;
    // There is no break, so if two entries share a name the later one wins.
    for (const auto& v : values)
      if (v.name == name) value = &v;
    if (value == nullptr) {
      std::fprintf(stderr, "page script placeholder __TEMPLATE_%.*s__ has no value\n", static_cast<int>(name.size()),
                   name.data());
      std::abort();
    }
    out.append(source.substr(pos, start - pos));
    out.append(value->expression);
    pos = end + 2;
  }
  out.append(source.substr(pos));
  return out;
}

}  // namespace detail

namespace {

std::string script(std::string_view name) {
  const std::string_view source = detail::embeddedScript(name);
  // An embedded script that is empty ends up here too, since an empty view is the only sign of
  // absence.
  if (source.empty()) {
    std::fprintf(stderr, "page script %.*s is not embedded\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return std::string(source);
}

}  // namespace

std::vector<std::string> renderInitScripts(const ScriptOptions& options, const InvokeKey& key,
                                           const std::vector<std::string>& pluginScripts) {
  // The literals bring their own quotes, so a template must write these placeholders bare: the
  // osName linux turns __TEMPLATE_OS_NAME__ into "linux", quotes included.
  const std::vector<detail::TemplateValue> values = {
      {"INVOKE_KEY", jsStringLiteral(key.text())},
      {"OS_NAME", jsStringLiteral(options.osName)},
      {"PROTOCOL_SCHEME", jsStringLiteral(options.useHttpsScheme ? "https" : "http")},
      {"FREEZE_PROTOTYPE", options.freezePrototype ? "true" : "false"},
      {"WINDOW_LABEL", jsStringLiteral(options.windowLabel)},
      {"WEBVIEW_LABEL", jsStringLiteral(options.webviewLabel)},
  };
  const auto render = [&](std::string_view name) { return detail::renderTemplate(script(name), values); };

  // The message channel's entry point (window.ipc) is not a script of ours: the platform
  // makes it before any script runs, so that it can tell which document posts.
  std::vector<std::string> scripts;
  for (std::string_view name : {"marker.js", "transport.js", "metadata.js", "bundle.js", "path.js", "event.js"})
    scripts.push_back(render(name));
  // Plug-in scripts are added without rendering, so placeholder-like text in them is neither
  // replaced nor a cause to abort.
  for (const auto& s : pluginScripts) scripts.push_back(s);
  scripts.push_back(render("drag.js"));
  return scripts;
}

}  // namespace orvane::bridge::ipc
