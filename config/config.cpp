#include "config/config.hpp"

#include <fmt/format.h>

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

std::string_view jsonTypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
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

  std::expected<const Json*, std::string> find(std::string_view key) const {
    const Json* found = nullptr;
    auto it = object_.find(key);
    if (it != object_.end()) found = &*it;
    std::string alias = kebab(key);
    if (alias != key) {
      auto a = object_.find(alias);
      if (a != object_.end()) {
        if (found) return std::unexpected(fmt::format("duplicate field `{}`", key));
        found = &*a;
      }
    }
    return found;
  }

  // `convert` stores the value in `out` and returns false when the JSON type is wrong.
  template <class T, class Convert>
  std::expected<void, std::string> read(std::string_view key, T& out, std::string_view expected, Convert convert) const {
    auto found = find(key);
    if (!found) return std::unexpected(found.error());
    if (!*found) return {};
    if (!convert(**found, out))
      return std::unexpected(fmt::format("invalid type: {}, expected {} for `{}`", jsonTypeName(**found), expected, key));
    return {};
  }

 private:
  const Json& object_;
};

bool asBool(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}
bool asNumber(const Json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}
bool asString(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Lifts a converter to an optional field, where null means absent.
template <class F>
auto optionalOf(F f) {
  return [f](const Json& v, auto& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    typename std::remove_reference_t<decltype(out)>::value_type inner{};
    if (!f(v, inner)) return false;
    out = std::move(inner);
    return true;
  };
}

bool asAddress(const Json& v, WebViewAddress& address) {
  if (!v.is_string()) return false;
  std::string text = v.get<std::string>();
  auto parsed = url::parse(text);
  if (parsed) {
    const auto scheme = parsed->scheme();
    address.kind = (scheme == "http" || scheme == "https") ? WebViewAddress::Kind::External
                                                           : WebViewAddress::Kind::CustomProtocol;
    address.value = parsed->href();
  } else {
    address.kind = WebViewAddress::Kind::App;
    address.value = text;
  }
  return true;
}

template <class E>
auto asEnum(std::initializer_list<std::pair<std::string_view, E>> names) {
  std::vector<std::pair<std::string_view, E>> table(names);
  return [table](const Json& v, E& out) {
    if (!v.is_string()) return false;
    for (const auto& [n, e] : table)
      if (v.get<std::string>() == n) {
        out = e;
        return true;
      }
    return false;
  };
}

bool asColor(const Json& v, Color& out) {
  // [r, g, b] or [r, g, b, a], or "#rrggbb"/"#rrggbbaa".
  auto byte = [](const Json& x) -> std::optional<std::uint8_t> {
    if (!x.is_number_unsigned() || x.get<std::uint64_t>() > 255) return std::nullopt;
    return static_cast<std::uint8_t>(x.get<std::uint64_t>());
  };
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    Color c;
    std::uint8_t* parts[] = {&c.r, &c.g, &c.b, &c.a};
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto b = byte(v[i]);
      if (!b) return false;
      *parts[i] = *b;
    }
    out = c;
    return true;
  }
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    auto hex = [&](std::size_t at) -> std::optional<std::uint8_t> {
      unsigned value = 0;
      for (std::size_t i = at; i < at + 2; ++i) {
        char ch = s[i];
        value <<= 4;
        if (ch >= '0' && ch <= '9') value |= unsigned(ch - '0');
        else if (ch >= 'a' && ch <= 'f') value |= unsigned(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') value |= unsigned(ch - 'A' + 10);
        else return std::nullopt;
      }
      return static_cast<std::uint8_t>(value);
    };
    Color c;
    auto r = hex(1), g = hex(3), b = hex(5);
    if (!r || !g || !b) return false;
    c.r = *r, c.g = *g, c.b = *b;
    if (s.size() == 9) {
      auto a = hex(7);
      if (!a) return false;
      c.a = *a;
    }
    out = c;
    return true;
  }
  return false;
}

}  // namespace

std::expected<WindowSettings, std::string> windowSettingsFromJson(const Json& value) {
  if (!value.is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected a WindowSettings object", jsonTypeName(value)));
  WindowSettings w;
  ObjectReader r(value);
  std::expected<void, std::string> step;
#define ORVANE_READ(key, conv, expected)                        \
  if (!(step = r.read(#key, w.key, expected, conv))) return std::unexpected(step.error());
  ORVANE_READ(label, asString, "a string")
  ORVANE_READ(create, asBool, "a boolean")
  ORVANE_READ(url, asAddress, "a URL or a path")
  ORVANE_READ(userAgent, optionalOf(asString), "a string")
  ORVANE_READ(dragDropEnabled, asBool, "a boolean")
  ORVANE_READ(center, asBool, "a boolean")
  ORVANE_READ(x, optionalOf(asNumber), "a number")
  ORVANE_READ(y, optionalOf(asNumber), "a number")
  ORVANE_READ(width, asNumber, "a number")
  ORVANE_READ(height, asNumber, "a number")
  ORVANE_READ(minWidth, optionalOf(asNumber), "a number")
  ORVANE_READ(minHeight, optionalOf(asNumber), "a number")
  ORVANE_READ(maxWidth, optionalOf(asNumber), "a number")
  ORVANE_READ(maxHeight, optionalOf(asNumber), "a number")
  ORVANE_READ(resizable, asBool, "a boolean")
  ORVANE_READ(maximizable, asBool, "a boolean")
  ORVANE_READ(minimizable, asBool, "a boolean")
  ORVANE_READ(closable, asBool, "a boolean")
  ORVANE_READ(title, asString, "a string")
  ORVANE_READ(fullscreen, asBool, "a boolean")
  ORVANE_READ(focus, asBool, "a boolean")
  ORVANE_READ(focusable, asBool, "a boolean")
  ORVANE_READ(transparent, asBool, "a boolean")
  ORVANE_READ(maximized, asBool, "a boolean")
  ORVANE_READ(visible, asBool, "a boolean")
  ORVANE_READ(decorations, asBool, "a boolean")
  ORVANE_READ(alwaysOnBottom, asBool, "a boolean")
  ORVANE_READ(alwaysOnTop, asBool, "a boolean")
  ORVANE_READ(visibleOnAllWorkspaces, asBool, "a boolean")
  ORVANE_READ(contentProtected, asBool, "a boolean")
  ORVANE_READ(skipTaskbar, asBool, "a boolean")
  ORVANE_READ(windowClassname, optionalOf(asString), "a string")
  ORVANE_READ(theme, optionalOf(asEnum<Theme>({{"light", Theme::Light}, {"dark", Theme::Dark}})),
              "`light` or `dark`")
  ORVANE_READ(titleBarStyle,
              (asEnum<TitleBarStyle>({{"Visible", TitleBarStyle::Visible},
                                      {"Transparent", TitleBarStyle::Transparent},
                                      {"Overlay", TitleBarStyle::Overlay}})),
              "one of `Visible`, `Transparent`, `Overlay`")
  ORVANE_READ(hiddenTitle, asBool, "a boolean")
  ORVANE_READ(acceptFirstMouse, asBool, "a boolean")
  ORVANE_READ(tabbingIdentifier, optionalOf(asString), "a string")
  ORVANE_READ(additionalBrowserArgs, optionalOf(asString), "a string")
  ORVANE_READ(shadow, asBool, "a boolean")
  ORVANE_READ(incognito, asBool, "a boolean")
  ORVANE_READ(parent, optionalOf(asString), "a string")
  ORVANE_READ(proxyUrl, optionalOf(asString), "a URL")
  ORVANE_READ(zoomHotkeysEnabled, asBool, "a boolean")
  ORVANE_READ(browserExtensionsEnabled, asBool, "a boolean")
  ORVANE_READ(useHttpsScheme, asBool, "a boolean")
  ORVANE_READ(devtools, optionalOf(asBool), "a boolean")
  ORVANE_READ(backgroundColor, optionalOf(asColor), "a colour")
  ORVANE_READ(backgroundThrottling,
              optionalOf(asEnum<BackgroundThrottling>({{"disabled", BackgroundThrottling::Disabled},
                                                       {"suspend", BackgroundThrottling::Suspend},
                                                       {"throttle", BackgroundThrottling::Throttle}})),
              "one of `disabled`, `suspend`, `throttle`")
  ORVANE_READ(javascriptDisabled, asBool, "a boolean")
  ORVANE_READ(allowLinkPreview, asBool, "a boolean")
  ORVANE_READ(disableInputAccessoryView, asBool, "a boolean")
  ORVANE_READ(dataDirectory, optionalOf(asString), "a path")
  ORVANE_READ(scrollBarStyle,
              (asEnum<ScrollBarStyle>({{"default", ScrollBarStyle::Default},
                                       {"fluentOverlay", ScrollBarStyle::FluentOverlay}})),
              "one of `default`, `fluentOverlay`")
  ORVANE_READ(activityName, optionalOf(asString), "a string")
  ORVANE_READ(createdByActivityName, optionalOf(asString), "a string")
  ORVANE_READ(requestedBySceneIdentifier, optionalOf(asString), "a string")
  ORVANE_READ(generalAutofillEnabled, asBool, "a boolean")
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
    return std::unexpected(
        fmt::format("the terminal start address `{}` is not a valid URL: {}", settings.terminalUrl, parsed.error().message));
  if (parsed->scheme() != "https" || parsed->hostname().empty())
    return std::unexpected(fmt::format("the terminal start address `{}` must be an https URL with a host",
                                       settings.terminalUrl));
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
  if (!version) return std::unexpected(fmt::format("the version `{}` does not parse: {}", kVersionText, version.error().message));
  return AppIdentity{"Orvane Terminal", std::move(*version), "Veltrax", "Veltrax Orvane Terminal desktop wrapper",
                     "orvane-terminal"};
}

}  // namespace orvane::config
