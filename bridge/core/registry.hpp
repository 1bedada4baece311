#pragma once
// The ordered list of plug-ins that the application was built with.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/plugin.hpp"

namespace orvane::bridge {

// Identifiers the host keeps for itself; a plug-in built under one is a fatal error.
inline constexpr std::string_view kReservedPluginNames[] = {"core", "orvane"};

class PluginRegistry {
 public:
  // Appends `plugin`. A plug-in already registered under the same identifier is removed
  // first, so the list keeps registration order. A reserved identifier is refused.
  std::expected<void, std::string> add(std::shared_ptr<Plugin> plugin);

  Plugin* find(std::string_view name) const;
  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }

 private:
  std::vector<std::shared_ptr<Plugin>> plugins_;
};

}  // namespace orvane::bridge
