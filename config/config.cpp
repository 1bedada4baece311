#include "config/config.hpp"

#include <fmt/format.h>

#include "base/json/read.hpp"
#include "base/url/url.hpp"
#include "compiled_settings.inc"

namespace orvane::config {

namespace {
// The project version of the build (top-level CMakeLists.txt), which the package and its
// metadata carry too.
constexpr const char* kVersionText = ORVANE_CFG_VERSION;
}  // namespace

namespace {

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto cut = text.find(';');
    auto item = text.substr(0, cut);
    if (!item.empty()) out.emplace_back(item);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

std::string kebab(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the members of one JSON object that a record declares, accepting each multi-word
// key in camel case or in its hyphenated form, but not both at once.
class ObjectReader {
 public:
  explicit ObjectReader(const Json& object) : object_(object) {}

  // `convert` reads a value as json_read's readers do; its failure is placed at `key`.
  template <class T, class Convert>
  std::expected<void, std::string> read(std::string_view key, T& out, Convert convert) const {
    auto found = json_read::memberOrAlias(object_, key, kebab(key));
    if (!found) return std::unexpected(found.error());
    if (!*found) return {};
    auto value = convert(**found);
    if (!value) return std::unexpected(json_read::forMember(value.error(), key));
    out = std::move(*value);
    return {};
  }

 private:
  const Json& object_;
};

// A string whose expectation is named more closely than "a string".
auto stringAs(std::string_view expected) {
  return [expected](const Json& v) -> json_read::Result<std::string> {
    if (!v.is_string()) return std::unexpected(json_read::invalidType(v, expected));
    return v.get<std::string>();
  };
}

// Lifts a reader to an optional field, where null means absent.
template <class F>
auto optionalOf(F f) {
  return [f](const Json& v) -> json_read::Result<std::optional<json_read::ReadType<F>>> {
    if (v.is_null()) return std::nullopt;
    auto inner = f(v);
    if (!inner) return std::unexpected(inner.error());
    return std::move(*inner);
  };
}

json_read::Result<WebViewAddress> readAddress(const Json& v) {
  if (!v.is_string()) return std::unexpected(json_read::invalidType(v, "a URL or a path"));
  WebViewAddress address;
  std::string text = v.get<std::string>();
  auto parsed = url::parse(text);
  if (parsed) {
    const auto scheme = parsed->scheme();
    address.kind =
        (scheme == "http" || scheme == "https") ? WebViewAddress::Kind::External : WebViewAddress::Kind::CustomProtocol;
    address.value = parsed->href();
  } else {
    address.kind = WebViewAddress::Kind::App;
    address.value = text;
  }
  return address;
}

template <class E, std::size_t N>
auto variantOf(const std::pair<std::string_view, E> (&names)[N]) {
  return [&names](const Json& v) { return json_read::readVariant<E>(v, names); };
}

constexpr std::pair<std::string_view, Theme> kThemes[] = {{"light", Theme::Light}, {"dark", Theme::Dark}};
constexpr std::pair<std::string_view, TitleBarStyle> kTitleBarStyles[] = {{"Visible", TitleBarStyle::Visible},
                                                                          {"Transparent", TitleBarStyle::Transparent},
                                                                          {"Overlay", TitleBarStyle::Overlay}};
constexpr std::pair<std::string_view, BackgroundThrottling> kBackgroundThrottling[] = {
    {"disabled", BackgroundThrottling::Disabled},
    {"suspend", BackgroundThrottling::Suspend},
    {"throttle", BackgroundThrottling::Throttle}};
constexpr std::pair<std::string_view, ScrollBarStyle> kScrollBarStyles[] = {
    {"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}};

constexpr std::string_view kColour = "a colour";

json_read::Result<Color> readColor(const Json& v) {
  // [r, g, b] or [r, g, b, a], or "#rrggbb"/"#rrggbbaa".
  if (v.is_array()) {
    if (v.size() != 3 && v.size() != 4) return std::unexpected(json_read::invalidLength(v.size(), kColour));
    Color c;
    std::uint8_t* parts[] = {&c.r, &c.g, &c.b, &c.a};
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto b = json_read::readInteger<std::uint8_t>(v[i]);
      if (!b) return std::unexpected(b.error());
      *parts[i] = *b;
    }
    return c;
  }
  if (!v.is_string()) return std::unexpected(json_read::invalidType(v, kColour));
  const std::string& s = v.get_ref<const std::string&>();
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::unexpected(json_read::invalidValue(v, kColour));
  auto hex = [&](std::size_t at) -> std::optional<std::uint8_t> {
    unsigned value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
      char ch = s[i];
      value <<= 4;
      if (ch >= '0' && ch <= '9')
        value |= unsigned(ch - '0');
      else if (ch >= 'a' && ch <= 'f')
        value |= unsigned(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F')
        value |= unsigned(ch - 'A' + 10);
      else
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
  };
  Color c;
  auto r = hex(1), g = hex(3), b = hex(5);
  if (!r || !g || !b) return std::unexpected(json_read::invalidValue(v, kColour));
  c.r = *r, c.g = *g, c.b = *b;
  if (s.size() == 9) {
    auto a = hex(7);
    if (!a) return std::unexpected(json_read::invalidValue(v, kColour));
    c.a = *a;
  }
  return c;
}

}  // namespace

std::expected<WindowSettings, std::string> windowSettingsFromJson(const Json& value) {
  if (!value.is_object()) return std::unexpected(json_read::invalidType(value, "a WindowSettings object"));
  WindowSettings w;
  ObjectReader r(value);
  std::expected<void, std::string> step;
#define ORVANE_READ(key, conv) \
  if (!(step = r.read(#key, w.key, conv))) return std::unexpected(step.error());
  ORVANE_READ(label, json_read::readString)
  ORVANE_READ(create, json_read::readBool)
  ORVANE_READ(url, readAddress)
  ORVANE_READ(userAgent, optionalOf(json_read::readString))
  ORVANE_READ(dragDropEnabled, json_read::readBool)
  ORVANE_READ(center, json_read::readBool)
  ORVANE_READ(x, optionalOf(json_read::readNumber))
  ORVANE_READ(y, optionalOf(json_read::readNumber))
  ORVANE_READ(width, json_read::readNumber)
  ORVANE_READ(height, json_read::readNumber)
  ORVANE_READ(minWidth, optionalOf(json_read::readNumber))
  ORVANE_READ(minHeight, optionalOf(json_read::readNumber))
  ORVANE_READ(maxWidth, optionalOf(json_read::readNumber))
  ORVANE_READ(maxHeight, optionalOf(json_read::readNumber))
  ORVANE_READ(resizable, json_read::readBool)
  ORVANE_READ(maximizable, json_read::readBool)
  ORVANE_READ(minimizable, json_read::readBool)
  ORVANE_READ(closable, json_read::readBool)
  ORVANE_READ(title, json_read::readString)
  ORVANE_READ(fullscreen, json_read::readBool)
  ORVANE_READ(focus, json_read::readBool)
  ORVANE_READ(focusable, json_read::readBool)
  ORVANE_READ(transparent, json_read::readBool)
  ORVANE_READ(maximized, json_read::readBool)
  ORVANE_READ(visible, json_read::readBool)
  ORVANE_READ(decorations, json_read::readBool)
  ORVANE_READ(alwaysOnBottom, json_read::readBool)
  ORVANE_READ(alwaysOnTop, json_read::readBool)
  ORVANE_READ(visibleOnAllWorkspaces, json_read::readBool)
  ORVANE_READ(contentProtected, json_read::readBool)
  ORVANE_READ(skipTaskbar, json_read::readBool)
  ORVANE_READ(windowClassname, optionalOf(json_read::readString))
  ORVANE_READ(theme, optionalOf(variantOf(kThemes)))
  ORVANE_READ(titleBarStyle, variantOf(kTitleBarStyles))
  ORVANE_READ(hiddenTitle, json_read::readBool)
  ORVANE_READ(acceptFirstMouse, json_read::readBool)
  ORVANE_READ(tabbingIdentifier, optionalOf(json_read::readString))
  ORVANE_READ(additionalBrowserArgs, optionalOf(json_read::readString))
  ORVANE_READ(shadow, json_read::readBool)
  ORVANE_READ(incognito, json_read::readBool)
  ORVANE_READ(parent, optionalOf(json_read::readString))
  ORVANE_READ(proxyUrl, optionalOf(stringAs("a URL")))
  ORVANE_READ(zoomHotkeysEnabled, json_read::readBool)
  ORVANE_READ(browserExtensionsEnabled, json_read::readBool)
  ORVANE_READ(useHttpsScheme, json_read::readBool)
  ORVANE_READ(devtools, optionalOf(json_read::readBool))
  ORVANE_READ(backgroundColor, optionalOf(readColor))
  ORVANE_READ(backgroundThrottling, optionalOf(variantOf(kBackgroundThrottling)))
  ORVANE_READ(javascriptDisabled, json_read::readBool)
  ORVANE_READ(allowLinkPreview, json_read::readBool)
  ORVANE_READ(disableInputAccessoryView, json_read::readBool)
  ORVANE_READ(dataDirectory, optionalOf(stringAs("a path")))
  ORVANE_READ(scrollBarStyle, variantOf(kScrollBarStyles))
  ORVANE_READ(activityName, optionalOf(json_read::readString))
  ORVANE_READ(createdByActivityName, optionalOf(json_read::readString))
  ORVANE_READ(requestedBySceneIdentifier, optionalOf(json_read::readString))
  ORVANE_READ(generalAutofillEnabled, json_read::readBool)
#undef ORVANE_READ
  return w;
}

const WindowSettings* AppConfig::window(std::string_view label) const {
  for (const auto& w : app.windows)
    if (w.label == label) return &w;
  return nullptr;
}

Json AppConfig::pluginSettings(std::string_view name) const {
  auto it = plugins.find(std::string(name));
  return it == plugins.end() ? Json(nullptr) : it->second;
}

const CompiledSettings& compiledSettings() {
  static const CompiledSettings settings{
      ORVANE_CFG_TERMINAL_URL,
      splitList(ORVANE_CFG_UPDATER_ENDPOINTS),
      ORVANE_CFG_UPDATER_PUBKEY,
      ORVANE_CFG_DEV_CA_FILE,
  };
  return settings;
}

namespace {
std::expected<url::Url, std::string> parseStartAddress(const CompiledSettings& settings) {
  auto parsed = url::parse(settings.terminalUrl);
  if (!parsed)
    return std::unexpected(fmt::format("the terminal start address `{}` is not a valid URL: {}", settings.terminalUrl,
                                       parsed.error().message));
  if (parsed->scheme() != "https" || parsed->hostname().empty())
    return std::unexpected(
        fmt::format("the terminal start address `{}` must be an https URL with a host", settings.terminalUrl));
  // The start address is the root of the terminal host, whatever path the setting carries.
  parsed->setPathname("/");
  parsed->setSearch("");
  parsed->setHash("");
  return *parsed;
}
}  // namespace

std::expected<std::string, std::string> terminalHost(const CompiledSettings& settings) {
  auto start = parseStartAddress(settings);
  if (!start) return std::unexpected(start.error());
  return start->host();
}

std::expected<AppConfig, std::string> buildAppConfig(const CompiledSettings& settings) {
  AppConfig config;
  config.productName = "Orvane Terminal";
  config.version = kVersionText;
  config.identifier = "com.veltrax.orvane-terminal";

  auto start = parseStartAddress(settings);
  if (!start) return std::unexpected(start.error());

  WindowSettings main;
  main.label = "main";
  main.create = true;
  main.url = {WebViewAddress::Kind::External, start->href()};
  main.center = true;
  main.width = 1440;
  main.height = 900;
  main.minWidth = 1180;
  main.minHeight = 760;
  main.title = "Orvane Terminal";
  config.app.windows.push_back(std::move(main));
  config.app.globalPageApi = false;

  auto development = parseStartAddress(settings);
  if (!development) return std::unexpected(development.error());
  config.build.localContent = "assets";
  config.build.developmentUrl = development->href();

  config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  config.bundle.webviewInstall = WebViewInstall::DownloadBootstrapper;
  config.bundle.webviewInstallSilent = true;

  Json updater = Json::object();
  Json endpoints = Json::array();
  for (const auto& e : settings.updaterEndpoints) endpoints.push_back(e);
  updater["endpoints"] = std::move(endpoints);
  updater["pubkey"] = settings.updaterPubkey;
  config.plugins.emplace("updater", std::move(updater));
  return config;
}

std::expected<AppIdentity, std::string> buildAppIdentity() {
  auto version = semver::Version::parse(kVersionText);
  if (!version)
    return std::unexpected(fmt::format("the version `{}` does not parse: {}", kVersionText, version.error().message));
  return AppIdentity{"Orvane Terminal", std::move(*version), "Veltrax", "Veltrax Orvane Terminal desktop wrapper",
                     "orvane-terminal"};
}

}  // namespace orvane::config
