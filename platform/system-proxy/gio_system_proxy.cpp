#include "platform/system-proxy/gio_system_proxy.hpp"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/log/log.hpp"

namespace orvane::platform {

namespace {

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};

// The resolver's schemes that the updater's client speaks, and the name it knows them by.
std::optional<std::string> clientSchemeOf(std::string_view scheme) {
  static constexpr std::array<std::string_view, 5> kSame{"http", "https", "socks4", "socks4a", "socks5"};
  for (std::string_view same : kSame)
    if (scheme == same) return std::string(same);
  if (scheme == "socks") return "socks5h";
  return std::nullopt;
}

}  // namespace

std::optional<url::Url> gioProxyFor(const url::Url& target) {
  GError* error = nullptr;
  std::unique_ptr<gchar*, StrvFree> proxies(
      g_proxy_resolver_lookup(g_proxy_resolver_get_default(), target.href().c_str(), nullptr, &error));
  if (!proxies) {
    log::debug("the system's proxy settings gave no answer for {}: {}", target.origin(), error->message);
    g_error_free(error);
    return std::nullopt;
  }
  for (gchar** entry = proxies.get(); *entry; ++entry) {
    const std::string_view text = *entry;
    if (text == "direct://") return std::nullopt;
    auto proxy = url::parse(text);
    if (!proxy) continue;
    const auto scheme = clientSchemeOf(proxy->scheme());
    if (!scheme) continue;
    if (*scheme != proxy->scheme()) {
      // The client knows this kind of proxy by another name.
      auto renamed = url::parse(*scheme + std::string(text.substr(text.find(':'))));
      if (!renamed) continue;
      proxy = std::move(renamed);
    }
    return std::move(*proxy);
  }
  return std::nullopt;
}

}  // namespace orvane::platform
