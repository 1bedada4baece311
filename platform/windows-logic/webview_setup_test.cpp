/*
 * Table tests for the start-up rules of the web view: argument text, proxy parsing, data folder
 * and dialog. Expected texts are mostly written out in full, so a change of wording or order in
 * the code shows up here. Parsing and argument building are tested apart, with endpoints made by
 * hand for the latter.
 */
#include "platform/windows-logic/webview_setup.hpp"

#include <gtest/gtest.h>

namespace orvane::windows {
namespace {

// Spelled out again on purpose of comparison: changing the feature list in browserArguments must
// be matched here.
constexpr std::string_view kBase = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// Sets all three fields, with proxy and additional text absent unless given, so a case names only
// what it varies.
BrowserArgumentInputs inputs(bool autoplay, std::optional<ProxyEndpoint> proxy = std::nullopt,
                             std::optional<std::string> additional = std::nullopt) {
  BrowserArgumentInputs in;
  in.autoplay = autoplay;
  in.proxy = std::move(proxy);
  in.additionalBrowserArgs = std::move(additional);
  return in;
}

TEST(BrowserArguments, ComposedFromAutoplayAndProxy) {
  struct Case {
    const char* name;
    BrowserArgumentInputs inputs;
    std::string expected;
  };
  // The first case takes the struct's own defaults, where autoplay is on. The last two differ from
  // the rest by having additional text, and the final one shows that empty text is not the same as
  // none.
  const Case cases[] = {
      {"main window defaults", BrowserArgumentInputs{},
       std::string(kBase) + " --autoplay-policy=no-user-gesture-required"},
      {"autoplay off", inputs(false), std::string(kBase)},
      {"http proxy after autoplay", inputs(true, ProxyEndpoint{ProxyEndpoint::Kind::Http, "proxy.lan", 3128}),
       std::string(kBase) + " --autoplay-policy=no-user-gesture-required --proxy-server=http://proxy.lan:3128"},
      {"socks proxy without autoplay", inputs(false, ProxyEndpoint{ProxyEndpoint::Kind::Socks5, "[::1]", 1080}),
       std::string(kBase) + " --proxy-server=socks5://[::1]:1080"},
      {"additional arguments replace everything",
       inputs(true, ProxyEndpoint{ProxyEndpoint::Kind::Http, "p", 1}, "--lang=de"), "--lang=de"},
      {"empty additional arguments still replace", inputs(true, std::nullopt, ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(browserArguments(c.inputs), c.expected) << c.name;
}

TEST(ParseProxyUrl, AcceptsHttpAndSocks5) {
  struct Case {
    const char* url;
    ProxyEndpoint::Kind kind;
    const char* host;
    std::uint16_t port;
  };
  // Covers an upper-case scheme, a dropped trailing slash, the default ports 80 and 1080, and a
  // bracketed address with and without a port.
  const Case cases[] = {
      {"http://proxy.lan:3128", ProxyEndpoint::Kind::Http, "proxy.lan", 3128},
      {"HTTP://proxy.lan:3128/", ProxyEndpoint::Kind::Http, "proxy.lan", 3128},
      {"http://10.0.0.1", ProxyEndpoint::Kind::Http, "10.0.0.1", 80},
      {"socks5://127.0.0.1:9050", ProxyEndpoint::Kind::Socks5, "127.0.0.1", 9050},
      {"socks5://[::1]", ProxyEndpoint::Kind::Socks5, "[::1]", 1080},
      {"socks5://[::1]:1081", ProxyEndpoint::Kind::Socks5, "[::1]", 1081},
  };
  for (const auto& c : cases) {
    auto parsed = parseProxyUrl(c.url);
    // Must be an ASSERT, since the lines after it dereference the result. The error text is read
    // only when the assertion fails, which is when there is one.
    ASSERT_TRUE(parsed.has_value()) << c.url << ": " << parsed.error();
    EXPECT_EQ(parsed->kind, c.kind) << c.url;
    EXPECT_EQ(parsed->host, c.host) << c.url;
    EXPECT_EQ(parsed->port, c.port) << c.url;
  }
}

TEST(ParseProxyUrl, RefusesWhatTheRuntimeCannotUse) {
  // Every address breaks a different rule or breaks it differently: two unsupported schemes, no
  // scheme, no host, port zero, 65536 as one more than 16 bits hold, letters after digits,
  // credentials, and a bracket left open.
  for (const char* url : {"https://proxy.lan:443", "socks4://h:1", "proxy.lan:3128", "http://:3128", "http://h:0",
                          "http://h:65536", "http://h:12ab", "http://user:pw@h:1", "socks5://[::1"})
    EXPECT_FALSE(parseProxyUrl(url).has_value()) << url;
}

TEST(UserDataFolder, DataDirectoryWinsThenKnownFolderPlusIdentifier) {
  const std::string id = "com.veltrax.orvane-terminal";
  EXPECT_EQ(userDataFolder(std::string("D:\\profile"), std::string("C:\\Users\\a\\AppData\\Local"), id), "D:\\profile");
  EXPECT_EQ(userDataFolder(std::nullopt, std::string("C:\\Users\\a\\AppData\\Local"), id),
            "C:\\Users\\a\\AppData\\Local\\com.veltrax.orvane-terminal");
  // The folder already ends in a separator and must not get another.
  EXPECT_EQ(userDataFolder(std::nullopt, std::string("C:\\Local\\"), id), "C:\\Local\\com.veltrax.orvane-terminal");
  EXPECT_EQ(userDataFolder(std::nullopt, std::nullopt, id), std::nullopt);
  // An empty known folder counts as unknown; otherwise the result would be a path starting with a
  // bare separator.
  EXPECT_EQ(userDataFolder(std::nullopt, std::string(), id), std::nullopt);
}

TEST(MissingRuntimeDialog, TextsAndLink) {
  const auto dialog = missingRuntimeDialog();
  EXPECT_EQ(dialog.title, "Error");
  // The address is written out here and not taken from kRuntimeDownloadPage, so altering the
  // constant fails the test. It appears twice, as link target and as visible text.
  EXPECT_EQ(dialog.content,
            "Could not find the WebView2 Runtime.\n\n"
            "Make sure it is installed or download it from "
            "<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
            "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
            "You may have it installed on another user account, but it is not available for this one.\n");
  EXPECT_EQ(dialog.linkTarget, "https://developer.microsoft.com/en-us/microsoft-edge/webview2/");
  EXPECT_EQ(kMissingRuntimeError, "Could not find the webview runtime, make sure it is installed");
}

}  // namespace
}  // namespace orvane::windows
