#include "src/host/context.hpp"

namespace orvane::host {

std::expected<AppContext, std::string> createContext(const config::CompiledSettings& settings) {
  AppContext context;
  auto built = config::buildAppConfig(settings);
  if (!built) return std::unexpected(built.error());
  context.config = std::move(*built);
  auto identity = config::buildAppIdentity();
  if (!identity) return std::unexpected(identity.error());
  context.identity = std::move(*identity);
  context.assets = &assets::defaultAssets();
  context.windowIcon = assets::windowIcon();
  return context;
}

}  // namespace orvane::host
