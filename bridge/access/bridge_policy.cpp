/*
 * Adapts the access authority to the calls the bridge makes, converting between the bridge's page
 * origin and this namespace's. An origin obtained from classifying a page can be passed back in
 * with each command from that page.
 */
#include "bridge/access/bridge_policy.hpp"

#include <optional>

namespace orvane::bridge::access {

bridge::CallerOrigin BridgeAccessPolicy::classifyOrigin(const std::string& pageUrl) {
  CallerOrigin origin = authority_->classifyOrigin(pageUrl);
  if (origin.isLocal()) return bridge::CallerOrigin::local();
  const url::Url* parsed = origin.parsedUrl();
  // Text that did not parse still makes a remote origin, just without a parsed URL.
  return bridge::CallerOrigin::remote(origin.url(), parsed ? std::optional<url::Url>(*parsed) : std::nullopt);
}

bridge::AccessDecision BridgeAccessPolicy::resolveAccess(std::string_view commandKey, std::string_view windowLabel,
                                                         std::string_view webviewLabel,
                                                         const bridge::CallerOrigin& origin) {
  // Parsed (or found unparsable) before the lock is taken.
  const CallerOrigin caller = origin.isLocal() ? CallerOrigin::local()
                              : origin.parsed  ? CallerOrigin::remote(origin.url, *origin.parsed)
                                               : CallerOrigin::remote(origin.url);
  // One hold serves both answers. Calling the authority's own resolveAccess while it lives would
  // lock the same non-recursive mutex twice.
  const auto hold = authority_->hold();
  return {.admitted = hold.resolveAccess(commandKey, windowLabel, webviewLabel, caller).has_value(),
          .hasApplicationManifest = hold.hasApplicationManifest()};
}

}  // namespace orvane::bridge::access
