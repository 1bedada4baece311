/*
 * Pins down the configuration this build ships with and the rules for reading its inputs. The
 * fixture tests build the record from the compiled settings and compare it with literal values, so
 * a changed constant or default shows up here. The remaining tests feed altered start addresses
 * and hand-written JSON through the same public functions and check both results and error texts.
 */
#include <gtest/gtest.h>

#include "config/config.hpp"

namespace orvane::config {
namespace {

// Builds the configuration afresh for each test. The work sits in SetUp because a fatal assertion
// needs a function returning void, and when it fails there the test body is not run on an empty
// record.
class ReleaseConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = buildAppConfig(compiledSettings());
    ASSERT_TRUE(built.has_value()) << built.error();
    config = *built;
  }
  AppConfig config;
};

TEST_F(ReleaseConfig, IdentityAndTitleShareTheProductName) {
  // value() throws when the version does not parse, which fails the test at this point.
  AppIdentity identity = buildAppIdentity().value();
  EXPECT_EQ(config.productName, "Orvane Terminal");
  EXPECT_EQ(identity.name, *config.productName);
  // The project version is the one place the version is written.
  EXPECT_EQ(config.version, ORVANE_PROJECT_VERSION);
  // Compares the parsed version written back as text, so a form that does not survive the round
  // trip is caught too.
  EXPECT_EQ(identity.version.toString(), *config.version);
  EXPECT_EQ(identity.version, semver::Version::parse(ORVANE_PROJECT_VERSION).value());
  EXPECT_EQ(config.identifier, "com.veltrax.orvane-terminal");
  EXPECT_EQ(identity.authors, "Veltrax");
  EXPECT_EQ(identity.description, "Veltrax Orvane Terminal desktop wrapper");
  EXPECT_EQ(identity.packageName, "orvane-terminal");
  // Fatal because the next line dereferences the pointer.
  ASSERT_NE(config.window("main"), nullptr);
  EXPECT_EQ(config.window("main")->title, *config.productName);
}

// Checks the values buildAppConfig sets and also the defaults it leaves alone, so changing a
// default in WindowSettings can fail here.
TEST_F(ReleaseConfig, MainWindow) {
  // Fatal because the next line takes the first element.
  ASSERT_EQ(config.app.windows.size(), 1u);
  const WindowSettings& w = config.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url.kind, WebViewAddress::Kind::External);
  EXPECT_EQ(w.url.value, "https://terminal.veltrax.com/");
  EXPECT_TRUE(w.center);
  // These are optionals, so this tests that no position is given at all; a position of 0 would
  // fail.
  EXPECT_FALSE(w.x || w.y);
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.minWidth, 1180);
  EXPECT_EQ(w.minHeight, 760);
  EXPECT_FALSE(w.maxWidth || w.maxHeight);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.shadow);
  EXPECT_TRUE(w.visible && w.focus && w.focusable && w.dragDropEnabled);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.alwaysOnTop || w.alwaysOnBottom);
  EXPECT_FALSE(w.skipTaskbar || w.visibleOnAllWorkspaces || w.contentProtected || w.incognito);
  EXPECT_FALSE(w.zoomHotkeysEnabled || w.browserExtensionsEnabled || w.useHttpsScheme || w.javascriptDisabled);
  // An empty optional differs from false here: the setting is left open, not switched off.
  EXPECT_FALSE(w.devtools.has_value());
  EXPECT_FALSE(w.userAgent || w.additionalBrowserArgs || w.proxyUrl || w.dataDirectory || w.theme);
  EXPECT_EQ(w.titleBarStyle, TitleBarStyle::Visible);
}

TEST_F(ReleaseConfig, SectionsAndPluginSettings) {
  EXPECT_FALSE(config.app.globalPageApi);
  EXPECT_FALSE(config.app.hasTray);
  EXPECT_FALSE(config.app.security.csp.has_value());
  EXPECT_FALSE(config.app.security.freezeObjectPrototype);
  EXPECT_EQ(config.app.security.pattern, "brownfield");
  EXPECT_EQ(config.build.localContent, "assets");
  EXPECT_EQ(config.build.developmentUrl, "https://terminal.veltrax.com/");
  EXPECT_EQ(config.bundle.icon.size(), 5u);
  EXPECT_EQ(config.bundle.webviewInstall, WebViewInstall::DownloadBootstrapper);

  // A plug-in without an entry gets null, not an empty object.
  EXPECT_TRUE(config.pluginSettings("notification").is_null());
  EXPECT_TRUE(config.pluginSettings("process").is_null());
  const Json updater = config.pluginSettings("updater");
  // Fatal because the lookups by key below need an object. As `updater` is const, they cannot add
  // a missing key either.
  ASSERT_TRUE(updater.is_object());
  EXPECT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater["endpoints"], Json::array({"https://updates.veltrax.com/veltrax/orvane-terminal/latest.json"}));
  // Only the length is compared, which notices a cut or extended key without repeating it here.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(terminalHost(compiledSettings()).value(), "terminal.veltrax.com");
}

// Runs each address through both buildAppConfig and terminalHost, which have to agree on it.
TEST(StartAddress, IsCheckedAndNormalised) {
  struct Case {
    std::string url;
    std::string window;  // empty: must fail
    std::string host;
  };
  // The accepted addresses show the host put in lower case, path, query and fragment dropped while
  // port 8443 stays, and the default port 443 removed. The others must be refused, whether they
  // fail to parse or parse without being https with a host.
  const Case cases[] = {
      {"https://Terminal.Example.COM/", "https://terminal.example.com/", "terminal.example.com"},
      {"https://127.0.0.1:8443/app?x#y", "https://127.0.0.1:8443/", "127.0.0.1:8443"},
      {"https://terminal.example.com:443", "https://terminal.example.com/", "terminal.example.com"},
      {"http://terminal.example.com/", "", ""},
      {"https://", "", ""},
      {"not a url", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // A copy, since the compiled settings are shared and constant; only the address differs from
    // the real build.
    CompiledSettings s = compiledSettings();
    s.terminalUrl = c.url;
    auto built = buildAppConfig(s);
    if (c.window.empty()) {
      ASSERT_FALSE(built.has_value()) << c.url;
      // Both refusal messages contain this phrase, so the case need not say which check refused
      // the address.
      EXPECT_NE(built.error().find("terminal start address"), std::string::npos) << built.error();
      continue;
    }
    ASSERT_TRUE(built.has_value()) << c.url << ": " << built.error();
    EXPECT_EQ(built->window("main")->url.value, c.window);
    EXPECT_EQ(terminalHost(s).value(), c.host);
  }
}

// Mixes both spellings in one record, "min-width" beside "minHeight", and adds an unknown key that
// must not cause an error.
TEST(WindowSettingsJson, CamelCaseAndHyphenatedKeys) {
  auto w = windowSettingsFromJson(Json::parse(R"({
    "label": "second", "min-width": 300, "minHeight": 200, "alwaysOnTop": true,
    "title-bar-style": "Overlay", "url": "https://example.com/x", "theme": "dark",
    "backgroundColor": "#10203040", "unknownKey": 5
  })"));
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(w->label, "second");
  EXPECT_EQ(w->minWidth, 300);
  EXPECT_EQ(w->minHeight, 200);
  EXPECT_TRUE(w->alwaysOnTop);
  EXPECT_EQ(w->titleBarStyle, TitleBarStyle::Overlay);
  EXPECT_EQ(w->url.kind, WebViewAddress::Kind::External);
  EXPECT_EQ(w->theme, Theme::Dark);
  ASSERT_TRUE(w->backgroundColor.has_value());
  // The fourth pair of digits in "#10203040" is the alpha.
  EXPECT_EQ(w->backgroundColor->a, 0x40);
  EXPECT_EQ(w->width, 800);  // defaults of a window record
}

TEST(WindowSettingsJson, Errors) {
  // Each pair is an input and a part of the message it must produce. In the case with two wrong
  // fields, the JSON library sorts "center" before "label", so naming `label` proves that the
  // table's order decides. "#12345g" has a valid length and fails only at its last digit.
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "invalid type: sequence, expected a WindowSettings object"},
      {R"({"minWidth": 1, "min-width": 2})", "duplicate field `minWidth`"},
      {R"({"width": "wide"})", R"(invalid type: string "wide", expected a number for `width`)"},
      {R"({"resizable": 1})", "invalid type: integer `1`, expected a boolean for `resizable`"},
      // Fields are looked at in the record's order, not the members' (key) order.
      {R"({"label": 5, "center": 1})", "invalid type: integer `5`, expected a string for `label`"},
      {R"({"theme": "blue"})", "unknown variant `blue`, expected one of `light`, `dark` for `theme`"},
      {R"({"backgroundColor": [1, 2]})", "invalid length 2, expected a colour for `backgroundColor`"},
      {R"({"backgroundColor": [1, 2, 256]})", "invalid value: integer `256`, expected u8 for `backgroundColor`"},
      {R"({"backgroundColor": "#12345g"})",
       R"(invalid value: string "#12345g", expected a colour for `backgroundColor`)"},
  };
  for (const auto& [json, text] : cases) {
    auto w = windowSettingsFromJson(Json::parse(json));
    // Fatal because error() may only be read when there is no value.
    ASSERT_FALSE(w.has_value()) << json;
    // Searches for the text instead of comparing the whole message, so words around it do not
    // matter.
    EXPECT_NE(w.error().find(text), std::string::npos) << json << " -> " << w.error();
  }
}

}  // namespace
}  // namespace orvane::config
