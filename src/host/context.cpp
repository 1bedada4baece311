/*
 * Builds the application's context from the compiled settings, one part after another. The first
 * part that fails ends the work with its own error, and the partly filled context is dropped.
 */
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
  // The context keeps only the address and does not own the table.
  context.assets = &assets::defaultAssets();
  context.windowIcon = assets::windowIcon();

  auto host = config::terminalHost(settings);
  if (!host) return std::unexpected(host.error());
  // The authority is built around the terminal host, which must therefore be resolved first.
  auto authority = bridge::access::AccessAuthority::create(
      {.terminalHost = *host, .origins = {.form = bridge::access::AddressForm::Linux, .useHttpsScheme = false}});
  if (!authority) return std::unexpected(authority.error());
  context.access = std::move(*authority);
  return context;
}

}  // namespace orvane::host
