// The desktop's proxy settings as GIO reads them. The test runs with the in-memory settings
// store and the desktop's resolver (glib-networking's, reading gsettings-desktop-schemas'
// proxy settings) whatever this machine's desktop is, so each case writes the settings a
// person would make and asks for an address.

#include "platform/system-proxy/gio_system_proxy.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

// Before anything in the process touches GIO.
const bool kDesktopSettingsInMemory = [] {
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  // GIO takes the desktop's resolver on that desktop only.
  g_setenv("XDG_CURRENT_DESKTOP", "GNOME", TRUE);
  g_setenv("GIO_USE_PROXY_RESOLVER", "gnome", TRUE);
  return true;
}();

struct Settings {
  std::string mode = "manual";
  std::string httpHost;
  int httpPort = 0;
  std::string user;
  std::string password;
  std::string httpsHost;
  int httpsPort = 0;
  std::string socksHost;
  int socksPort = 0;
  std::vector<const char*> ignoreHosts;
};

void apply(const Settings& s) {
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  GSettings* http = g_settings_get_child(proxy, "http");
  GSettings* https = g_settings_get_child(proxy, "https");
  GSettings* socks = g_settings_get_child(proxy, "socks");
  g_settings_set_string(http, "host", s.httpHost.c_str());
  g_settings_set_int(http, "port", s.httpPort);
  g_settings_set_boolean(http, "use-authentication", !s.user.empty());
  g_settings_set_string(http, "authentication-user", s.user.c_str());
  g_settings_set_string(http, "authentication-password", s.password.c_str());
  g_settings_set_string(https, "host", s.httpsHost.c_str());
  g_settings_set_int(https, "port", s.httpsPort);
  g_settings_set_string(socks, "host", s.socksHost.c_str());
  g_settings_set_int(socks, "port", s.socksPort);
  std::vector<const char*> ignore = s.ignoreHosts;
  ignore.push_back(nullptr);
  g_settings_set_strv(proxy, "ignore-hosts", ignore.data());
  g_settings_set_string(proxy, "mode", s.mode.c_str());
  g_settings_sync();
  // The resolver hears of changes through the main context.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  for (GSettings* settings : {socks, https, http, proxy}) g_object_unref(settings);
}

std::string proxyFor(const std::string& address) {
  const auto target = url::parse(address);
  EXPECT_TRUE(target.has_value()) << address;
  if (!target) return "<bad address>";
  const auto proxy = gioProxyFor(*target);
  return proxy ? proxy->href() : "direct";
}

struct Case {
  const char* name;
  Settings settings;
  std::string address;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DesktopProxy : public ::testing::TestWithParam<Case> {};

TEST_P(DesktopProxy, IsWhatTheResolverChooses) {
  apply(GetParam().settings);
  EXPECT_EQ(proxyFor(GetParam().address), GetParam().expected);
}

Settings http(std::string host, int port, std::string user = "", std::string password = "") {
  Settings s;
  s.httpHost = std::move(host);
  s.httpPort = port;
  s.user = std::move(user);
  s.password = std::move(password);
  return s;
}
Settings none() {
  Settings s = http("proxy.test", 3128);
  s.mode = "none";
  return s;
}
Settings https(std::string host, int port, std::vector<const char*> ignoreHosts = {}) {
  Settings s;
  s.httpsHost = std::move(host);
  s.httpsPort = port;
  s.ignoreHosts = std::move(ignoreHosts);
  return s;
}
Settings socks(std::string host, int port) {
  Settings s;
  s.socksHost = std::move(host);
  s.socksPort = port;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DesktopProxy,
    ::testing::Values(Case{"None", none(), "https://updates.test/a", "direct"},
                      Case{"ManualHttps", https("secure-proxy.test", 8443), "https://updates.test/latest.json",
                           "http://secure-proxy.test:8443/"},
                      Case{"ManualHttpWithPassword", http("proxy.test", 3128, "ann", "p@ss word"),
                           "http://updates.test/latest.json", "http://ann:p%40ss%20word@proxy.test:3128/"},
                      Case{"IgnoredHost", https("secure-proxy.test", 8443, {"*.internal.test", "localhost"}),
                           "https://updates.internal.test/latest.json", "direct"},
                      Case{"Socks", socks("socks.test", 1080), "https://updates.test/latest.json",
                           "socks5://socks.test:1080"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::platform
