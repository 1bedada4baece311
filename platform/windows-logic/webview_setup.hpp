#pragma once
// Rules that decide how the Windows web view runtime is started: its argument text, its
// user-data folder, and what the user is told when the runtime is missing. They are pure
// functions so that they can be checked on any machine.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::windows {

// A proxy the web view runtime should use, as read from a window's proxy address.
struct ProxyEndpoint {
  enum class Kind { Http, Socks5 };
  Kind kind = Kind::Http;
  std::string host;  // IPv6 addresses keep their brackets
  std::uint16_t port = 0;
};

// Reads "http://host:port" or "socks5://host:port". Other schemes are refused because the
// runtime only understands these two kinds; a missing port takes the scheme's usual one.
std::expected<ProxyEndpoint, std::string> parseProxyUrl(std::string_view url);

struct BrowserArgumentInputs {
  std::optional<std::string> additionalBrowserArgs;
  bool autoplay = true;
  std::optional<ProxyEndpoint> proxy;
};

// The argument text the web view runtime is started with.
std::string browserArguments(const BrowserArgumentInputs& inputs);

// The web view's user-data folder: the window's own data folder when it names one,
// otherwise the identifier inside the local application-data folder, and no folder at all
// when that folder is unknown (the runtime then picks its default).
std::optional<std::string> userDataFolder(const std::optional<std::string>& dataDirectory,
                                          const std::optional<std::string>& localAppDataFolder,
                                          std::string_view identifier);

// Download page shown to users whose machine lacks the web view runtime.
inline constexpr std::string_view kRuntimeDownloadPage =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Error that ends window creation after the missing-runtime dialog has been closed.
inline constexpr std::string_view kMissingRuntimeError =
    "Could not find the webview runtime, make sure it is installed";

struct MissingRuntimeDialog {
  std::string title;
  // The three paragraphs, with the download address as task-dialog hyperlink markup.
  std::string content;
  // The address handed to the shell when the hyperlink is activated.
  std::string linkTarget;
};

MissingRuntimeDialog missingRuntimeDialog();

}  // namespace orvane::windows
