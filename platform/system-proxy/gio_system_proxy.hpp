#pragma once

// The proxy the desktop's settings choose for an address, as the web view finds its own:
// GIO's proxy resolver (the desktop's manual settings with their ignored hosts and
// credentials, or its automatic configuration; the proxy environment variables where the
// desktop sets nothing).

#include <optional>

#include "base/url/url.hpp"

namespace orvane::platform {

// The first proxy the resolver names for `target` that the updater's client can speak
// (http, https, socks4, socks4a, socks5; a "socks" proxy as socks5 with names resolved by
// the proxy), or nothing for a direct connection, an address it cannot resolve for, or a
// resolver that fails. Blocks while an automatic configuration is evaluated: call it off the
// main loop.
std::optional<url::Url> gioProxyFor(const url::Url& target);

}  // namespace orvane::platform
