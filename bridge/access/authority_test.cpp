/*
 * Checks which calls the access tables admit, following a page URL through classification and then
 * resolution of a command key and window label. The helper makeAuthority builds an authority for
 * one terminal host, and decide runs both steps and reduces the result to the grant that admitted
 * the call. The fixture's three authorities differ only in address form and scheme flag, so a long
 * case list can choose between them. Other tests look at the tables directly, at the origin
 * classifier alone, and at the policy object through which the bridge asks the same questions.
 */
#include "bridge/access/authority.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/access/bridge_policy.hpp"

namespace orvane::bridge::access {
namespace {

// Given without a port, so the pattern built from it admits the https default port: ":443" gets in
// and ":8443" is refused in the cases below.
constexpr std::string_view kTerminalHost = "terminal.veltrax.com";

// Names the admitting grant instead of a plain yes or no, so a terminal page let in by the local
// grant fails its test instead of passing unnoticed.
enum class Admit { ByLocalGrant, ByRemoteGrant, Refused };

// GoogleTest picks this up to print a failed comparison in words. The numbers follow the order of
// the grants in the table, local before remote.
std::ostream& operator<<(std::ostream& out, Admit admit) {
  switch (admit) {
    case Admit::ByLocalGrant: return out << "grant 1 (local)";
    case Admit::ByRemoteGrant: return out << "grant 2 (remote)";
    case Admit::Refused: return out << "refused";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator is left out.
  return out;
}

// Records a test failure and returns null when creation fails, so a caller must check the pointer
// before using it if it wants to stop cleanly.
std::unique_ptr<AccessAuthority> makeAuthority(std::string_view host, AddressForm form, bool https = false) {
  auto authority = AccessAuthority::create(
      {.terminalHost = std::string(host), .origins = {.form = form, .useHttpsScheme = https}, .extraGrantedKeys = {}});
  // The streamed text is evaluated only when the check fails, so error() is not called on a result
  // that holds an authority.
  EXPECT_TRUE(authority.has_value()) << authority.error();
  return authority ? std::move(*authority) : nullptr;
}

// Classifies the page URL and resolves the call as the bridge does, reducing the outcome to
// which of the two grants admitted it.
Admit decide(const AccessAuthority& authority, std::string_view key, std::string_view window, std::string_view pageUrl,
             std::string_view webview = "main") {
  const CallerOrigin origin = authority.classifyOrigin(pageUrl);
  const AccessResult result = authority.resolveAccess(key, window, webview, origin);
  // The reason for the refusal is dropped here; TellsWhyACallIsRefused checks it separately.
  if (!result) return Admit::Refused;
  // Every key carries one local and one remote grant, and an origin is one or the other.
  EXPECT_EQ(result->size(), 1u);
  // With a single grant in the result, the first one is the grant that let the call in.
  return result->front().context.isLocal() ? Admit::ByLocalGrant : Admit::ByRemoteGrant;
}

// GoogleTest constructs the fixture anew for each TEST_F, so no test sees an authority used by
// another.
class AccessAuthorityTest : public ::testing::Test {
 protected:
  std::unique_ptr<AccessAuthority> linux_ = makeAuthority(kTerminalHost, AddressForm::Linux);
  std::unique_ptr<AccessAuthority> windows_ = makeAuthority(kTerminalHost, AddressForm::Windows);
  std::unique_ptr<AccessAuthority> windowsHttps_ = makeAuthority(kTerminalHost, AddressForm::Windows, true);
};

TEST_F(AccessAuthorityTest, AdmitsOnlyTheTerminalAndLocalContentInTheMainWindow) {
  constexpr std::string_view kCheck = "plugin:updater|check";
  constexpr std::string_view kNotify = "plugin:notification|notify";
  // The web-view label is not part of a case; decide fills in "main" for it.
  struct Case {
    AddressForm form;
    std::string_view key;
    std::string_view window;
    std::string_view pageUrl;
    Admit expected;
  };
  using enum AddressForm;
  using enum Admit;
  const std::vector<Case> cases = {
      // The terminal page, over HTTPS on the default port, wherever it is on the site.
      {Linux, kCheck, "main", "https://terminal.veltrax.com/", ByRemoteGrant},
      {Linux, kCheck, "main", "https://terminal.veltrax.com", ByRemoteGrant},
      {Linux, kNotify, "main", "https://terminal.veltrax.com/app/session?id=42&x=%20#top", ByRemoteGrant},
      {Windows, kCheck, "main", "https://terminal.veltrax.com/deep/path/", ByRemoteGrant},
      {Linux, kCheck, "main", "https://terminal.veltrax.com:443/", ByRemoteGrant},
      {Linux, kCheck, "main", "https://TERMINAL.Veltrax.COM/App", ByRemoteGrant},
      {Linux, kCheck, "main", "https://user:pw@terminal.veltrax.com/", ByRemoteGrant},
      // Same host on another port or scheme, and other hosts.
      {Linux, kCheck, "main", "https://terminal.veltrax.com:8443/", Refused},
      {Linux, kCheck, "main", "https://terminal.veltrax.com:80/", Refused},
      {Linux, kCheck, "main", "http://terminal.veltrax.com/", Refused},
      {Linux, kCheck, "main", "http://terminal.veltrax.com:443/", Refused},
      {Linux, kCheck, "main", "wss://terminal.veltrax.com/", Refused},
      {Linux, kCheck, "main", "https://app.terminal.veltrax.com/", Refused},
      {Linux, kCheck, "main", "https://veltrax.com/", Refused},
      {Linux, kCheck, "main", "https://example.com/", Refused},
      // Look-alikes.
      {Linux, kCheck, "main", "https://terminal.veltrax.com.evil.net/", Refused},
      {Linux, kCheck, "main", "https://evil.net/terminal.veltrax.com", Refused},
      {Linux, kCheck, "main", "https://evil.net/?https://terminal.veltrax.com/", Refused},
      {Linux, kCheck, "main", "https://terminal.veltrax.com@evil.net/", Refused},
      {Linux, kCheck, "main", "https://terminal-veltrax.com/", Refused},
      {Linux, kCheck, "main", "https://terminal.veltrax.co/", Refused},
      // Loopback and ".localhost" pages are remote pages like any other.
      {Linux, kCheck, "main", "https://localhost/", Refused},
      {Linux, kCheck, "main", "http://localhost/", Refused},
      {Linux, kCheck, "main", "https://127.0.0.1/", Refused},
      {Linux, kCheck, "main", "https://[::1]/", Refused},
      {Linux, kCheck, "main", "https://a.localhost/", Refused},
      {Linux, kCheck, "main", "https://localhost./", Refused},
      {Windows, kCheck, "main", "http://localhost/", Refused},
      {Windows, kCheck, "main", "http://a.localhost/", Refused},
      {Windows, kCheck, "main", "http://127.0.0.1/", Refused},
      // Text that is not a URL matches nothing.
      {Linux, kCheck, "main", "", Refused},
      {Linux, kCheck, "main", "terminal.veltrax.com", Refused},
      {Linux, kCheck, "main", "https://terminal.veltrax.com:99999/", Refused},
      // The local-content address, in the form of each operating system.
      {Linux, kCheck, "main", "orvane://localhost/index.html", ByLocalGrant},
      {Linux, kNotify, "main", "orvane://localhost/", ByLocalGrant},
      {Linux, kCheck, "main", "ipc://localhost/", ByLocalGrant},
      {Windows, kCheck, "main", "http://orvane.localhost/", ByLocalGrant},
      {Windows, kCheck, "main", "http://orvane.localhost/index.html?x#y", ByLocalGrant},
      {Windows, kCheck, "main", "https://orvane.localhost/", ByLocalGrant},
      {Windows, kCheck, "main", "http://ORVANE.localhost/", ByLocalGrant},
      {Windows, kCheck, "main", "http://ipc.localhost/", ByLocalGrant},
      {Windows, kCheck, "main", "https://ipc.localhost/plugin%3Aupdater%7Ccheck", ByLocalGrant},
      // Near misses of the local-content address.
      {Linux, kCheck, "main", "orvane://localhost.evil.net/", Refused},
      {Linux, kCheck, "main", "orvane://evil.net/", Refused},
      {Linux, kCheck, "main", "other://localhost/", Refused},
      {Windows, kCheck, "main", "orvane://localhost/", Refused},
      {Windows, kCheck, "main", "ws://orvane.localhost/", Refused},
      {Windows, kCheck, "main", "http://xipc.localhost/", Refused},
      {Windows, kCheck, "main", "http://asset.localhost/", Refused},
      {Windows, kCheck, "main", "http://ipc.localhost.evil.net/", Refused},
      {Windows, kCheck, "main", "http://a.orvane.localhost/", Refused},
      // In the Linux form the web view serves the host's protocols under their own schemes, so
      // an http(s) ".localhost" address there is some loopback server, not the program.
      {Linux, kCheck, "main", "http://orvane.localhost/", Refused},
      {Linux, kCheck, "main", "http://ipc.localhost/", Refused},
      // Only the window labelled exactly "main".
      {Linux, kCheck, "Main", "https://terminal.veltrax.com/", Refused},
      {Linux, kCheck, "main2", "https://terminal.veltrax.com/", Refused},
      {Linux, kCheck, "", "https://terminal.veltrax.com/", Refused},
      {Linux, kCheck, "settings", "orvane://localhost/", Refused},
      {Windows, kNotify, " main", "http://orvane.localhost/", Refused},
      // Exit is in the process default set but not granted.
      {Linux, "plugin:process|exit", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "plugin:process|exit", "main", "orvane://localhost/", Refused},
      {Windows, "plugin:process|exit", "main", "http://orvane.localhost/", Refused},
      {Linux, "plugin:process|restart", "main", "https://terminal.veltrax.com/", ByRemoteGrant},
      // No core command, not even the ones the injected scripts call themselves.
      {Linux, "plugin:event|listen", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "plugin:event|listen", "main", "orvane://localhost/", Refused},
      {Linux, "plugin:window|start_dragging", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "plugin:window|internal_toggle_maximize", "main", "https://terminal.veltrax.com/", Refused},
      {Windows, "plugin:window|internal_toggle_maximize", "main", "http://orvane.localhost/", Refused},
      {Linux, "plugin:resources|close", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "plugin:app|orvane_version", "main", "orvane://localhost/", Refused},
      {Linux, "plugin:log|log", "main", "orvane://localhost/", Refused},
      // Granted although the notification plug-in does not implement it; dispatch refuses later.
      {Linux, "plugin:notification|cancel", "main", "https://terminal.veltrax.com/", ByRemoteGrant},
      // Keys are compared exactly.
      {Linux, "plugin:updater|check ", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "plugin:Updater|check", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "plugin:updater|check|x", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "updater|check", "main", "https://terminal.veltrax.com/", Refused},
      {Linux, "plugin:updater", "main", "https://terminal.veltrax.com/", Refused},
  };
  for (const Case& c : cases) {
    // A failure is reported at the same line whichever case caused it, so the trace has to
    // identify the case. The quotes make an empty label or the leading space in " main" visible.
    SCOPED_TRACE(testing::Message() << (c.form == Linux ? "linux " : "windows ") << c.key << " window \"" << c.window
                                    << "\" from " << c.pageUrl);
    const AccessAuthority& authority = c.form == Linux ? *linux_ : *windows_;
    EXPECT_EQ(decide(authority, c.key, c.window, c.pageUrl), c.expected);
  }
}

// The flag does not narrow what counts as local: http and https both come out local with it set,
// just as they do for windows_, where it is unset.
TEST_F(AccessAuthorityTest, ServesLocalContentOverHttpsWhenTheWebViewAsksForIt) {
  EXPECT_EQ(decide(*windowsHttps_, "plugin:updater|check", "main", "https://orvane.localhost/"), Admit::ByLocalGrant);
  EXPECT_EQ(decide(*windowsHttps_, "plugin:updater|check", "main", "http://orvane.localhost/"), Admit::ByLocalGrant);
}

// The grants carry a window pattern and no web-view pattern, so the window label alone decides.
// Window "main" with web view "other" is admitted; swapping the two labels is refused, although
// the web view is then called "main".
TEST_F(AccessAuthorityTest, IgnoresTheWebviewLabel) {
  EXPECT_EQ(decide(*linux_, "plugin:updater|check", "main", "https://terminal.veltrax.com/", "other"),
            Admit::ByRemoteGrant);
  EXPECT_EQ(decide(*linux_, "plugin:updater|check", "other", "https://terminal.veltrax.com/", "main"), Admit::Refused);
}

// Separates the two ways of finding no grant. Exit is not a key of the grant table, so the answer
// is NotGranted even in window "main". Restart is a key, but its grants name only "main", so
// window "aux" gives NoGrantMatches.
TEST_F(AccessAuthorityTest, TellsWhyACallIsRefused) {
  const CallerOrigin terminal = linux_->classifyOrigin("https://terminal.veltrax.com/");
  EXPECT_EQ(linux_->resolveAccess("plugin:process|exit", "main", "main", terminal).error(), Refusal::NotGranted);
  EXPECT_EQ(linux_->resolveAccess("plugin:process|restart", "aux", "main", terminal).error(), Refusal::NoGrantMatches);
}

// Pins the full set of granted commands. A command that enters or leaves the capability, or a
// permission set it refers to, fails this test until the list is changed with it.
TEST(AccessTablesTest, GrantExactlyTheCapabilityCommandsToBothContexts) {
  const auto tables = buildAccessTables(buildPermissionCatalogue(), kTerminalHost);
  ASSERT_TRUE(tables.has_value()) << tables.error();

  // Kept in byte order, because the grant table is a std::map and the loop below collects its keys
  // in that order. A new key must go in its sorted place: "download" stands before
  // "download_and_install", being its prefix.
  const std::vector<std::string> expectedKeys = {"plugin:notification|batch",
                                                 "plugin:notification|cancel",
                                                 "plugin:notification|check_permissions",
                                                 "plugin:notification|create_channel",
                                                 "plugin:notification|delete_channel",
                                                 "plugin:notification|get_active",
                                                 "plugin:notification|get_pending",
                                                 "plugin:notification|is_permission_granted",
                                                 "plugin:notification|list_channels",
                                                 "plugin:notification|notify",
                                                 "plugin:notification|permission_state",
                                                 "plugin:notification|register_action_types",
                                                 "plugin:notification|register_listener",
                                                 "plugin:notification|remove_active",
                                                 "plugin:notification|request_permission",
                                                 "plugin:notification|show",
                                                 "plugin:process|restart",
                                                 "plugin:updater|check",
                                                 "plugin:updater|download",
                                                 "plugin:updater|download_and_install",
                                                 "plugin:updater|install"};
  std::vector<std::string> keys;
  for (const auto& [key, grants] : tables->grants) {
    keys.push_back(key);
    SCOPED_TRACE(key);
    // Has to stop the test on a mismatch, since the lines below index both grants.
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_TRUE(grants[0].context.isLocal());
    EXPECT_EQ(grants[0].context.pattern, nullptr);
    ASSERT_FALSE(grants[1].context.isLocal());
    ASSERT_NE(grants[1].context.pattern, nullptr);
    // The scheme and host are all the text contains. It names no path, and yet pages deep in the
    // site match it in the decisions above.
    EXPECT_EQ(grants[1].context.pattern->text(), "https://terminal.veltrax.com");
    for (const CommandGrant& grant : grants) {
      ASSERT_EQ(grant.windows.size(), 1u);
      EXPECT_EQ(grant.windows[0].text(), "main");
      // An empty list here is what makes the web-view label irrelevant.
      EXPECT_TRUE(grant.webviews.empty());
      // Goes together with the empty commandScopes below: no grant refers to a scope, so there are
      // no scope values to look up.
      EXPECT_FALSE(grant.scopeId.has_value());
    }
  }
  // Compared after the loop as a whole, so a missing key and a surplus key both show up.
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_TRUE(tables->denials.empty());
  EXPECT_TRUE(tables->commandScopes.empty());
  EXPECT_TRUE(tables->globalScopes.empty());
}

TEST(AccessTablesTest, TakeTheTerminalPortIntoThePattern) {
  const auto authority = makeAuthority("127.0.0.1:18443", AddressForm::Linux);
  // makeAuthority only records its failure and carries on, so the test must stop here before the
  // pointer is dereferenced.
  ASSERT_NE(authority, nullptr);
  const std::vector<std::pair<std::string_view, Admit>> cases = {
      {"https://127.0.0.1:18443/", Admit::ByRemoteGrant},
      {"https://127.0.0.1:18443/index.html?a#b", Admit::ByRemoteGrant},
      {"https://127.0.0.1:18444/", Admit::Refused},
      {"https://127.0.0.1/", Admit::Refused},
      {"https://127.0.0.1:443/", Admit::Refused},
      {"http://127.0.0.1:18443/", Admit::Refused},
      {"https://localhost:18443/", Admit::Refused},
      {"https://127.0.0.2:18443/", Admit::Refused},
  };
  for (const auto& [pageUrl, expected] : cases) {
    SCOPED_TRACE(pageUrl);
    EXPECT_EQ(decide(*authority, "plugin:updater|check", "main", pageUrl), expected);
  }
}

// Both hosts open a "(" or "{" that is not closed, and these are syntax characters in a URL
// pattern. The error has to surface when the authority is created, not later as a pattern that
// matches no page.
TEST(AccessTablesTest, RefuseATerminalHostThatDoesNotMakeAPattern) {
  for (std::string_view host : {"terminal(.veltrax.com", "terminal.veltrax.com:{"}) {
    SCOPED_TRACE(host);
    const auto authority =
        AccessAuthority::create({.terminalHost = std::string(host), .origins = {}, .extraGrantedKeys = {}});
    // error() may be called only when there is no value, so the test stops here if creation
    // succeeded.
    ASSERT_FALSE(authority.has_value());
    // Looks for a fragment only, leaving the rest of the message free to change.
    EXPECT_NE(authority.error().find("does not compile"), std::string::npos) << authority.error();
  }
}

// Names are compared with regard to case, and an unknown one gives an empty result, not a default
// form. An empty result compares unequal to a form, so a lost name fails the check without
// crashing.
TEST(AddressFormTest, FollowsTheOperatingSystemName) {
  EXPECT_EQ(addressFormFor("linux"), AddressForm::Linux);
  EXPECT_EQ(addressFormFor("windows"), AddressForm::Windows);
  EXPECT_FALSE(addressFormFor("Windows").has_value());
}

// A remote origin keeps the page's text unchanged, even when it is not a URL. In that case the
// parsed URL is null and the origin is still remote, so code that wants the parsed form must check
// the pointer.
TEST(CallerOriginTest, KeepsTheTextOfARemotePage) {
  const OriginClassifier classifier({});
  const CallerOrigin terminal = classifier.classify("https://terminal.veltrax.com/a?b");
  EXPECT_FALSE(terminal.isLocal());
  EXPECT_EQ(terminal.url(), "https://terminal.veltrax.com/a?b");
  ASSERT_NE(terminal.parsedUrl(), nullptr);
  EXPECT_EQ(terminal.parsedUrl()->hostname(), "terminal.veltrax.com");

  const CallerOrigin garbage = classifier.classify("not a url");
  EXPECT_FALSE(garbage.isLocal());
  EXPECT_EQ(garbage.url(), "not a url");
  EXPECT_EQ(garbage.parsedUrl(), nullptr);
}

// Two types called CallerOrigin meet here. The bridge's has the data members url and parsed, while
// this namespace's has the functions url() and parsedUrl(). Inside this namespace the plain name
// means the latter, so the bridge's type needs its prefix.
TEST(BridgeAccessPolicyTest, AnswersTheBridgeFromTheTables) {
  BridgeAccessPolicy policy(makeAuthority(kTerminalHost, AddressForm::Linux));

  const bridge::CallerOrigin terminal = policy.classifyOrigin("https://terminal.veltrax.com/app");
  EXPECT_FALSE(terminal.isLocal());
  EXPECT_EQ(terminal.url, "https://terminal.veltrax.com/app");
  ASSERT_TRUE(terminal.parsed.has_value());  // handed on, so resolving does not parse again
  EXPECT_EQ(terminal.parsed->href(), "https://terminal.veltrax.com/app");
  EXPECT_EQ(policy.classifyOrigin("orvane://localhost/"), bridge::CallerOrigin::local());

  const bridge::AccessDecision admitted = policy.resolveAccess("plugin:updater|check", "main", "main", terminal);
  EXPECT_TRUE(admitted.admitted);
  EXPECT_FALSE(admitted.hasApplicationManifest);
  // Same page and window as the admitted call above; only the command differs.
  EXPECT_FALSE(policy.resolveAccess("plugin:process|exit", "main", "main", terminal).admitted);
  // This origin is made from text alone, without a parsed URL, so it takes the branch of
  // resolveAccess that starts from the text.
  EXPECT_FALSE(
      policy.resolveAccess("plugin:updater|check", "main", "main", bridge::CallerOrigin::remote("https://evil.net/"))
          .admitted);
  EXPECT_TRUE(policy.resolveAccess("plugin:updater|check", "main", "main", bridge::CallerOrigin::local()).admitted);
}

}  // namespace
namespace {
// The echo key is not among the capability's own, so its admission comes from extraGrantedKeys
// alone. It gets the local and the remote grant with the usual host check, so another host is
// refused. The key is granted, not the plug-in: "plugin:echo|stream" stays refused.
TEST(AccessAuthority, ExtraKeysAreGrantedLikeTheCapabilitysOwn) {
  auto authority = AccessAuthority::create({.terminalHost = "terminal.veltrax.com",
                                            .origins = {.form = AddressForm::Linux, .useHttpsScheme = false},
                                            .extraGrantedKeys = {"plugin:echo|echo"}});
  ASSERT_TRUE(authority.has_value());
  // The first star opens the expected, the second the unique_ptr inside it.
  const auto& a = **authority;
  EXPECT_TRUE(a.resolveAccess("plugin:echo|echo", "main", "main", a.classifyOrigin("https://terminal.veltrax.com/")));
  EXPECT_TRUE(a.resolveAccess("plugin:echo|echo", "main", "main", a.classifyOrigin("orvane://localhost/")));
  EXPECT_FALSE(a.resolveAccess("plugin:echo|echo", "main", "main", a.classifyOrigin("https://evil.example/")));
  EXPECT_FALSE(
      a.resolveAccess("plugin:echo|stream", "main", "main", a.classifyOrigin("https://terminal.veltrax.com/")));
}
}  // namespace
}  // namespace orvane::bridge::access
