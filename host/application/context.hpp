#pragma once
// Everything compiled into the program, built once at start-up.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "bridge/access/authority.hpp"
#include "config/config.hpp"
#include "host/assets/assets.hpp"

namespace orvane::host {

struct AppContext {
  config::AppConfig config;
  config::AppIdentity identity;
  const assets::AssetTable* assets = nullptr;
  std::shared_ptr<const bridge::access::AccessAuthority> access;
  std::span<const std::uint8_t> windowIcon;  // 32 x 32 RGBA
};

// Pure construction from the compiled-in constants. Fails only if a constant does not
// parse (the start address, the version).
std::expected<AppContext, std::string> createContext(const config::CompiledSettings& settings);

}  // namespace orvane::host
