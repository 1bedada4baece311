/*
 * Builds the program's configuration from compile-time constants and reads window records from
 * JSON. buildAppConfig and terminalHost both pass the start address through parseStartAddress, so
 * the address the main window opens and the host text handed out come from the same checked URL.
 * JSON window records go through one table that pairs a key with a member and a reader, and the
 * small readers above it turn a bad value into an error text instead of throwing. Nothing here
 * changes after it is built, and failures travel back as std::expected.
 */
#include "config/config.hpp"

#include <fmt/format.h>

#include "base/ascii/ascii.hpp"
#include "base/json/read.hpp"
#include "base/json/record.hpp"
#include "base/url/url.hpp"
#include "compiled_settings.inc"

namespace orvane::config {

namespace {
// The project version of the build (top-level CMakeLists.txt), which the package and its
// metadata carry too.
constexpr const char* kVersionText = ORVANE_CFG_VERSION;
}  // namespace

namespace {

// Cuts the text at semicolons and drops empty items, so "a;;b;" gives "a" and "b", and empty text
// gives an empty list. Spaces are kept as part of an item.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto cut = text.find(';');
    // For the last item `cut` is npos and substr takes the whole rest, so the list needs no
    // closing semicolon.
    auto item = text.substr(0, cut);
    if (!item.empty()) out.emplace_back(item);
    // npos + 1 wraps to 0, so without this break the last item would be added again without end.
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

// A string whose expectation is named more closely than "a string".
auto stringAs(std::string_view expected) {
  // The reader keeps a view of the expectation, not a copy, so the text passed in must outlive it.
  // The string literals used in the table below do.
  return [expected](const Json& v) -> json_read::Result<std::string> {
    if (!v.is_string()) return std::unexpected(json_read::invalidType(v, expected));
    return v.get<std::string>();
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
    // Stores the parser's serialised form rather than the text as given, so later comparisons see
    // a normalised URL.
    address.value = parsed->href();
  } else {
    address.kind = WebViewAddress::Kind::App;
    address.value = text;
  }
  return address;
}

// The texts in these tables are the spellings the JSON carries, and their order is the order in
// which the message for an unknown value lists the choices, as in "expected one of `light`,
// `dark`".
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

// Alpha is optional in both forms and keeps the default of 255 when left out, so [16, 32, 48] and
// "#102030" give the same opaque colour.
json_read::Result<Color> readColor(const Json& v) {
  // [r, g, b] or [r, g, b, a], or "#rrggbb"/"#rrggbbaa".
  if (v.is_array()) {
    if (v.size() != 3 && v.size() != 4) return std::unexpected(json_read::invalidLength(v.size(), kColour));
    Color c;
    // Listed in r, g, b, a order so that the array index picks the channel; the length check above
    // keeps the index within these four.
    std::uint8_t* parts[] = {&c.r, &c.g, &c.b, &c.a};
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A number that does not fit a byte, such as 256, is refused here rather than wrapped to 0.
      auto b = json_read::readInteger<std::uint8_t>(v[i]);
      if (!b) return std::unexpected(b.error());
      *parts[i] = *b;
    }
    return c;
  }
  if (!v.is_string()) return std::unexpected(json_read::invalidType(v, kColour));
  const std::string& s = v.get_ref<const std::string&>();
  // The exact lengths make the fixed offsets below valid: hex(5) reads up to s[6] and hex(7) up to
  // s[8]. Short forms such as "#abc" are refused.
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::unexpected(json_read::invalidValue(v, kColour));
  // Reads the two digits at `at` as one byte: "40" gives 4 * 16 + 0 = 64. A negative digit value
  // marks a character that is not hexadecimal.
  auto hex = [&](std::size_t at) -> std::optional<std::uint8_t> {
    const int high = ascii::hexValue(s[at]), low = ascii::hexValue(s[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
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

using json_read::readBool;
using json_read::readNumber;
using json_read::readString;
using json_read::variantOf;
using W = WindowSettings;

// The window record's fields, in the order a failure is looked for. A std::optional member
// reads null as none; every other member refuses null.
const json_read::Record<WindowSettings> kWindowSettings{
    {.expected = "a WindowSettings object", .hyphenated = true},
    {
        {"label", &W::label, readString},
        {"create", &W::create, readBool},
        {"url", &W::url, readAddress},
        {"userAgent", &W::userAgent, readString},
        {"dragDropEnabled", &W::dragDropEnabled, readBool},
        {"center", &W::center, readBool},
        {"x", &W::x, readNumber},
        {"y", &W::y, readNumber},
        {"width", &W::width, readNumber},
        {"height", &W::height, readNumber},
        {"minWidth", &W::minWidth, readNumber},
        {"minHeight", &W::minHeight, readNumber},
        {"maxWidth", &W::maxWidth, readNumber},
        {"maxHeight", &W::maxHeight, readNumber},
        {"resizable", &W::resizable, readBool},
        {"maximizable", &W::maximizable, readBool},
        {"minimizable", &W::minimizable, readBool},
        {"closable", &W::closable, readBool},
        {"title", &W::title, readString},
        {"fullscreen", &W::fullscreen, readBool},
        {"focus", &W::focus, readBool},
        {"focusable", &W::focusable, readBool},
        {"transparent", &W::transparent, readBool},
        {"maximized", &W::maximized, readBool},
        {"visible", &W::visible, readBool},
        {"decorations", &W::decorations, readBool},
        {"alwaysOnBottom", &W::alwaysOnBottom, readBool},
        {"alwaysOnTop", &W::alwaysOnTop, readBool},
        {"visibleOnAllWorkspaces", &W::visibleOnAllWorkspaces, readBool},
        {"contentProtected", &W::contentProtected, readBool},
        {"skipTaskbar", &W::skipTaskbar, readBool},
        {"windowClassname", &W::windowClassname, readString},
        {"theme", &W::theme, variantOf(kThemes)},
        {"titleBarStyle", &W::titleBarStyle, variantOf(kTitleBarStyles)},
        {"hiddenTitle", &W::hiddenTitle, readBool},
        {"acceptFirstMouse", &W::acceptFirstMouse, readBool},
        {"tabbingIdentifier", &W::tabbingIdentifier, readString},
        {"additionalBrowserArgs", &W::additionalBrowserArgs, readString},
        {"shadow", &W::shadow, readBool},
        {"incognito", &W::incognito, readBool},
        {"parent", &W::parent, readString},
        {"proxyUrl", &W::proxyUrl, stringAs("a URL")},
        {"zoomHotkeysEnabled", &W::zoomHotkeysEnabled, readBool},
        {"browserExtensionsEnabled", &W::browserExtensionsEnabled, readBool},
        {"useHttpsScheme", &W::useHttpsScheme, readBool},
        {"devtools", &W::devtools, readBool},
        {"backgroundColor", &W::backgroundColor, readColor},
        {"backgroundThrottling", &W::backgroundThrottling, variantOf(kBackgroundThrottling)},
        {"javascriptDisabled", &W::javascriptDisabled, readBool},
        {"allowLinkPreview", &W::allowLinkPreview, readBool},
        {"disableInputAccessoryView", &W::disableInputAccessoryView, readBool},
        {"dataDirectory", &W::dataDirectory, stringAs("a path")},
        {"scrollBarStyle", &W::scrollBarStyle, variantOf(kScrollBarStyles)},
        {"activityName", &W::activityName, readString},
        {"createdByActivityName", &W::createdByActivityName, readString},
        {"requestedBySceneIdentifier", &W::requestedBySceneIdentifier, readString},
        {"generalAutofillEnabled", &W::generalAutofillEnabled, readBool},
    }};

}  // namespace

// A key that is absent leaves its member at the default, so {"minWidth": 300} still gives a window
// 800 wide and 600 high.
std::expected<WindowSettings, std::string> windowSettingsFromJson(const Json& value) { return kWindowSettings(value); }

// Returns the first window with this label, or null. The pointer refers into app.windows, so it is
// valid only while that vector is neither changed nor destroyed.
const WindowSettings* AppConfig::window(std::string_view label) const {
  for (const auto& w : app.windows)
    if (w.label == label) return &w;
  return nullptr;
}

// Returns a copy, so a caller may change the result without touching the configuration.
Json AppConfig::pluginSettings(std::string_view name) const {
  // The map's default comparison takes only std::string keys, hence the conversion from the view.
  auto it = plugins.find(std::string(name));
  return it == plugins.end() ? Json(nullptr) : it->second;
}

// Built on the first call, which the language makes thread-safe for a local static, and the same
// object is returned from then on. A caller that wants other values has to copy it first.
const CompiledSettings& compiledSettings() {
  // The initialisers are positional and must stay in the member order of CompiledSettings; three
  // of the four are plain strings, so a swap would still compile.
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
  // Setting an empty query or fragment also removes its "?" or "#", so neither is left at the end
  // of the address.
  parsed->setSearch("");
  parsed->setHash("");
  return *parsed;
}
}  // namespace

// The port appears only when it is not the default one for https: ":8443" is kept, ":443" is gone
// after parsing.
std::expected<std::string, std::string> terminalHost(const CompiledSettings& settings) {
  auto start = parseStartAddress(settings);
  if (!start) return std::unexpected(start.error());
  return start->host();
}

// Returns either a complete record or an error, never a partly filled one. Members not assigned
// here keep the defaults of their types.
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
  // Uses the normalised address, not settings.terminalUrl, so the window opens the root even when
  // the setting carries a path.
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
  // Starts as an explicit array so that a build without endpoints yields [] rather than null.
  Json endpoints = Json::array();
  for (const auto& e : settings.updaterEndpoints) endpoints.push_back(e);
  updater["endpoints"] = std::move(endpoints);
  updater["pubkey"] = settings.updaterPubkey;
  // The key must equal the name the plug-in reports, because Application::build looks the settings
  // up by that name when it initialises the plug-in.
  config.plugins.emplace("updater", std::move(updater));
  return config;
}

// Parses the same version text that buildAppConfig copies into the configuration, so the two
// records cannot disagree about the version.
std::expected<AppIdentity, std::string> buildAppIdentity() {
  auto version = semver::Version::parse(kVersionText);
  if (!version)
    return std::unexpected(fmt::format("the version `{}` does not parse: {}", kVersionText, version.error().message));
  // Positional again: name, version, authors, description, packageName.
  return AppIdentity{"Orvane Terminal", std::move(*version), "Veltrax", "Veltrax Orvane Terminal desktop wrapper",
                     "orvane-terminal"};
}

}  // namespace orvane::config
