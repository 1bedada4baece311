/*
 * Turns window settings into what the web view runtime is started with. A proxy address is parsed
 * into an endpoint, and browserArguments writes that endpoint back out as a command-line switch,
 * so the host has to keep the form the switch needs. The folder and dialog functions stand alone;
 * no state is shared, and bad proxy input comes back as an error text.
 */
#include "platform/windows-logic/webview_setup.hpp"

#include "base/decimal/decimal.hpp"

namespace orvane::windows {

std::expected<ProxyEndpoint, std::string> parseProxyUrl(std::string_view url) {
  ProxyEndpoint endpoint;
  std::uint16_t defaultPort = 0;
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::unexpected("proxy address has no scheme: " + std::string(url));
  std::string scheme(url.substr(0, schemeEnd));
  // Lowers ASCII letters only, whatever the locale: "HTTP" becomes "http" before the comparisons.
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (scheme == "http") {
    endpoint.kind = ProxyEndpoint::Kind::Http;
    defaultPort = 80;
  } else if (scheme == "socks5") {
    endpoint.kind = ProxyEndpoint::Kind::Socks5;
    defaultPort = 1080;
  } else {
    return std::unexpected("unsupported proxy scheme: " + scheme);
  }

  std::string_view authority = url.substr(schemeEnd + 3);
  // Cuts off path, query and fragment, so "proxy.lan:3128/" leaves "proxy.lan:3128". Without any
  // of these characters the whole rest is kept. An @ further along in a path is gone before the
  // credentials check.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos)
    return std::unexpected(std::string("proxy credentials are not supported"));

  std::string_view portText;
  // An IPv6 address has colons of its own, so the port is looked for only after the closing
  // bracket: "[::1]:1081" splits into "[::1]" and "1081".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid proxy host: " + std::string(authority));
    endpoint.host = std::string(authority.substr(0, close + 1));
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::unexpected("invalid proxy host: " + std::string(authority));
      portText = rest.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    // Without a colon the position is npos, and substr then takes the whole authority as host.
    endpoint.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (endpoint.host.empty() || endpoint.host == "[]")
    return std::unexpected("proxy address has no host: " + std::string(url));

  endpoint.port = defaultPort;
  // No port and a bare trailing colon both keep the scheme's default.
  if (!portText.empty()) {
    const auto port = decimal::parseUnsigned<std::uint16_t>(portText);
    // Zero parses as a number but is refused as a port.
    if (!port || *port == 0) return std::unexpected("invalid proxy port: " + std::string(portText));
    endpoint.port = *port;
  }
  return endpoint;
}

std::string browserArguments(const BrowserArgumentInputs& inputs) {
  // Presence decides, not content: an empty text still replaces everything, and autoplay and proxy
  // are then ignored.
  if (inputs.additionalBrowserArgs) return *inputs.additionalBrowserArgs;
  std::string text = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  // Each further switch brings its own leading space, so leaving one out leaves no gap.
  if (inputs.autoplay) text += " --autoplay-policy=no-user-gesture-required";
  if (inputs.proxy) {
    text += inputs.proxy->kind == ProxyEndpoint::Kind::Http ? " --proxy-server=http://" : " --proxy-server=socks5://";
    text += inputs.proxy->host;
    text += ':';
    text += std::to_string(inputs.proxy->port);
  }
  return text;
}

std::optional<std::string> userDataFolder(const std::optional<std::string>& dataDirectory,
                                          const std::optional<std::string>& localAppDataFolder,
                                          std::string_view identifier) {
  // Returned as given, without the identifier added.
  if (dataDirectory) return dataDirectory;
  if (!localAppDataFolder || localAppDataFolder->empty()) return std::nullopt;
  std::string folder = *localAppDataFolder;
  // The emptiness check above makes back() valid. "C:\Local\" gets no second separator.
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  folder += identifier;
  return folder;
}

MissingRuntimeDialog missingRuntimeDialog() {
  const std::string link(kRuntimeDownloadPage);
  MissingRuntimeDialog dialog;
  dialog.title = "Error";
  dialog.content =
      "Could not find the WebView2 Runtime.\n\n"
      "Make sure it is installed or download it from <A HREF=\"" +
      link + "\">" + link +
      "</A>\n\n"
      "You may have it installed on another user account, but it is not available for this one.\n";
  dialog.linkTarget = link;
  return dialog;
}

}  // namespace orvane::windows
