#pragma once
// Which plug-ins this program is made of, and how the application host's pieces are
// connected to the window system's hooks.

#include <expected>
#include <string>

#include "bridge/core/registry.hpp"
#include "host/application/application.hpp"

namespace orvane::app {

// Registers "notification", "process" and "updater", in that order (and, in development
// builds only, test plug-ins asked for through the environment).
std::expected<void, std::string> registerPlugins(bridge::PluginRegistry& registry);

// Connects the application to the page bridge and the local assets.
void wire(host::Application& application);

}  // namespace orvane::app
