#pragma once
// The scripts the web view injects into every document before the page's own, rendered
// from the .js files under scripts/ with this process's values filled in.

#include <string>
#include <string_view>
#include <vector>

#include "bridge/ipc/invoke_key.hpp"

namespace orvane::bridge::ipc {

struct ScriptOptions {
  // Decides the address form of host-served content: "windows" gives
  // http(s)://<protocol>.localhost/, any other name <protocol>://localhost/.
  std::string osName = "linux";
  bool useHttpsScheme = false;
  bool freezePrototype = false;
  std::string windowLabel = "main";
  std::string webviewLabel = "main";
};

// The injected scripts in document order: on "linux" the window.ipc shim first, then the
// marker, transport, metadata and main bundle, the path and event scripts, the plug-ins'
// scripts, and the drag-region script.
std::vector<std::string> renderInitScripts(const ScriptOptions& options, const InvokeKey& key,
                                           const std::vector<std::string>& pluginScripts);

namespace detail {
// The embedded source of scripts/<name>; empty when there is no such script.
std::string_view embeddedScript(std::string_view name);

struct TemplateValue {
  std::string_view name;   // the part between __TEMPLATE_ and the closing __
  std::string expression;  // script text that replaces the whole placeholder
};
// Replaces every placeholder in one pass, so a value can never be read as a placeholder.
// A placeholder without a value is a programming error and aborts.
std::string renderTemplate(std::string_view source, const std::vector<TemplateValue>& values);
}  // namespace detail

}  // namespace orvane::bridge::ipc
