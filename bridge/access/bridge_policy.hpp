/*
 * Puts a shared, read-only AccessAuthority behind the bridge's AccessPolicy interface, whose two
 * overrides classify a page address and then decide on a command for that origin.
 */
#pragma once

// The access tables as the page bridge consults them.

#include <memory>

#include "bridge/access/authority.hpp"
#include "bridge/core/access_policy.hpp"

namespace orvane::bridge::access {

class BridgeAccessPolicy final : public bridge::AccessPolicy {
 public:
  explicit BridgeAccessPolicy(std::shared_ptr<const AccessAuthority> authority) : authority_(std::move(authority)) {}

  bridge::CallerOrigin classifyOrigin(const std::string& pageUrl) override;
  bridge::AccessDecision resolveAccess(std::string_view commandKey, std::string_view windowLabel,
                                       std::string_view webviewLabel, const bridge::CallerOrigin& origin) override;

  // Dereferenced without a check, so the constructor must be given a non-null pointer.
  const AccessAuthority& authority() const { return *authority_; }

 private:
  std::shared_ptr<const AccessAuthority> authority_;
};

}  // namespace orvane::bridge::access
