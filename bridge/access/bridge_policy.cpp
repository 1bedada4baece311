#include "bridge/access/bridge_policy.hpp"

#include <optional>

namespace orvane::bridge::access {

namespace {

// The bridge classifies a call and then resolves it on the same thread, but its origin type
// carries only the URL text. Keeping the last remote classification of this thread spares
// resolving the call a second parse of the same URL; any other origin is parsed afresh.
thread_local std::optional<CallerOrigin> lastRemote;

}  // namespace

ipc::CallerOrigin BridgeAccessPolicy::classifyOrigin(const std::string& pageUrl) {
  CallerOrigin origin = authority_->classifyOrigin(pageUrl);
  if (origin.isLocal()) return ipc::CallerOrigin::local();
  ipc::CallerOrigin result = ipc::CallerOrigin::remote(origin.url());
  lastRemote = std::move(origin);
  return result;
}

ipc::AccessDecision BridgeAccessPolicy::resolveAccess(std::string_view commandKey, std::string_view windowLabel,
                                                      std::string_view webviewLabel,
                                                      const ipc::CallerOrigin& origin) {
  std::optional<CallerOrigin> parsedHere;
  const CallerOrigin* caller = nullptr;
  if (origin.isLocal()) {
    caller = &parsedHere.emplace(CallerOrigin::local());
  } else if (lastRemote && lastRemote->url() == origin.url) {
    caller = &*lastRemote;
  } else {
    caller = &parsedHere.emplace(CallerOrigin::remote(origin.url));
  }
  const auto hold = authority_->hold();
  return {.admitted = hold.resolveAccess(commandKey, windowLabel, webviewLabel, *caller).has_value(),
          .hasApplicationManifest = hold.hasApplicationManifest()};
}

}  // namespace orvane::bridge::access
