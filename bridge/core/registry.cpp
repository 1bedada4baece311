/*
 * Keeps one plug-in per identifier in a plain vector, which find searches from front to back.
 */
#include "bridge/core/registry.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace orvane::bridge {

std::expected<void, std::string> PluginRegistry::add(std::shared_ptr<Plugin> plugin) {
  const std::string_view name = plugin->name();
  if (std::ranges::find(kReservedPluginNames, name) != std::end(kReservedPluginNames))
    return std::unexpected(fmt::format("plugin identifier `{}` is reserved for the host", name));
  // Erasing before appending moves a repeated name to the end: a, b, then a again gives b, a.
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == name; });
  plugins_.push_back(std::move(plugin));
  return {};
}

Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

}  // namespace orvane::bridge
