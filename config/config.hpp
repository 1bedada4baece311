#pragma once
// The program's whole configuration, compiled in. Built once at start-up from constants
// and read-only afterwards.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/semver/semver.hpp"

namespace orvane::config {

using Json = nlohmann::json;

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct LogicalPosition {
  double x = 0, y = 0;
};

struct PreventOverflowMargin {
  double width = 0, height = 0;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

// An external URL, a path relative to the application's local content, or a URL of one of
// the host's own schemes.
struct WebViewAddress {
  enum class Kind { External, App, CustomProtocol };
  Kind kind = Kind::App;
  std::string value = "index.html";
};

// One window and its web view. The same record is what a window-creation request carries,
// so it can also be read from JSON (camel-case keys, or their hyphenated forms).
struct WindowSettings {
  std::string label = "main";
  bool create = true;
  WebViewAddress url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
  std::optional<std::variant<bool, PreventOverflowMargin>> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  std::optional<std::string> activityName, createdByActivityName, requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;
};

// Reads a window record; unknown keys are ignored, a known key with a value of the wrong
// type or a key given in both spellings is an error.
std::expected<WindowSettings, std::string> windowSettingsFromJson(const Json& value);

struct LocalFileProtocol {
  bool enable = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> developmentCsp;
  bool freezeObjectPrototype = false;
  bool keepLocalPolicyUnchanged = false;
  LocalFileProtocol localFileProtocol;
  std::string pattern = "brownfield";
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct AppSection {
  std::vector<WindowSettings> windows;
  SecurityConfig security;
  bool hasTray = false;
  bool globalPageApi = false;
};

struct BuildSection {
  // The local page content: the folder whose files form the asset table.
  std::string localContent = "assets";
  std::optional<std::string> developmentUrl;
};

enum class WebViewInstall { Skip, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime };

struct BundleSection {
  std::vector<std::string> icon;
  WebViewInstall webviewInstall = WebViewInstall::DownloadBootstrapper;
  bool webviewInstallSilent = true;
  std::optional<std::string> fixedRuntimePath;
};

struct AppConfig {
  std::optional<std::string> productName;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  // Plug-in settings by plug-in identifier.
  std::map<std::string, Json> plugins;

  const WindowSettings* window(std::string_view label) const;
  // The plug-in's settings entry, or null when it has none.
  Json pluginSettings(std::string_view name) const;
};

struct AppIdentity {
  std::string name;
  semver::Version version;
  std::string authors;
  std::string description;
  std::string packageName;
};

// The compiled-in values of this build.
struct CompiledSettings {
  std::string terminalUrl;
  std::vector<std::string> updaterEndpoints;
  std::string updaterPubkey;
  std::string devCaFile;
};
const CompiledSettings& compiledSettings();

// Builds the record from `settings`. Fails with a clear message when the start address
// does not parse as an https URL.
std::expected<AppConfig, std::string> buildAppConfig(const CompiledSettings& settings);
// Fails only if the version text does not parse.
std::expected<AppIdentity, std::string> buildAppIdentity();

// "host" or "host:port" of the terminal's start address: the only remote origin that the
// access tables admit.
std::expected<std::string, std::string> terminalHost(const CompiledSettings& settings);

}  // namespace orvane::config
