#include "host/application/context.hpp"

#include <cstdlib>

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

  auto host = config::terminalHost(settings);
  if (!host) return std::unexpected(host.error());
  bridge::access::AccessSettings access{
      .terminalHost = *host,
      .origins = {.form = bridge::access::AddressForm::Linux, .useHttpsScheme = false},
      .extraGrantedKeys = {}};
#ifdef ORVANE_DEVELOPMENT_BUILD
  // The end-to-end tests of the bridge drive it through a test plug-in that only
  // development builds carry, and only when the environment asks for it.
  if (std::getenv("ORVANE_TEST_ECHO_PLUGIN"))
    access.extraGrantedKeys = {"plugin:echo|echo", "plugin:echo|echo_async", "plugin:echo|stream"};
#endif
  auto authority = bridge::access::AccessAuthority::create(access);
  if (!authority) return std::unexpected(authority.error());
  context.access = std::move(*authority);
  return context;
}

}  // namespace orvane::host
