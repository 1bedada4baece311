/*
 * Checks which page URLs a compiled RemotePattern admits. Tables of pattern, page and expected
 * verdict all run through one parameterised body, which compiles the text and then uses the string
 * overload of test, so URL parsing and normalisation are exercised along with matching. Separate
 * tests look at the compiled components, at texts that must not compile, at the overload taking a
 * parsed URL and at a match too costly to finish.
 */
#include "base/urlpattern/remote_pattern.hpp"

#include <gtest/gtest.h>

#include "base/url/url.hpp"

namespace orvane::urlpattern {
namespace {

// The pointers are read when the tests run, long after the tables are built during static
// initialisation, so they must refer to storage that lasts, as string literals do.
struct AdmissionCase {
  const char* pattern;
  const char* page;
  bool admitted;
};

// Carries no state of its own; it ties the parameter type to the suite name that each table below
// must repeat to reach the shared body.
class RemotePatternAdmission : public testing::TestWithParam<AdmissionCase> {};

TEST_P(RemotePatternAdmission, JudgesPageUrl) {
  const auto& c = GetParam();
  auto pattern = RemotePattern::compile(c.pattern);
  // Compilation must succeed even for rows that expect false. Otherwise a pattern that failed to
  // compile could pass as a correct refusal.
  ASSERT_TRUE(pattern.has_value()) << c.pattern << ": " << pattern.error().message;
  // The string overload also returns false for a page that does not parse, which is how rows with
  // an empty or scheme-less page get their verdict.
  EXPECT_EQ(pattern->test(std::string_view(c.page)), c.admitted) << c.pattern << " vs " << c.page;
}

// Names no port, path, query or fragment, so it exercises the defaults for all four. Being
// constexpr, it is ready before the tables that use it are built.
constexpr const char* kTerminal = "https://terminal.example.com";

INSTANTIATE_TEST_SUITE_P(TerminalHost, RemotePatternAdmission,
                         testing::Values(
                             // The default port with any path, query and fragment.
                             AdmissionCase{kTerminal, "https://terminal.example.com", true},
                             AdmissionCase{kTerminal, "https://terminal.example.com/", true},
                             AdmissionCase{kTerminal, "https://terminal.example.com/app/session?id=42#top", true},
                             AdmissionCase{kTerminal, "https://terminal.example.com/?", true},
                             // An explicit default port is the default port; any other port is not.
                             AdmissionCase{kTerminal, "https://terminal.example.com:443/app", true},
                             AdmissionCase{kTerminal, "https://terminal.example.com:8443/app", false},
                             AdmissionCase{kTerminal, "https://terminal.example.com:80/", false},
                             // Host names compare after normalisation.
                             AdmissionCase{kTerminal, "https://TERMINAL.Example.COM/app", true},
                             AdmissionCase{kTerminal, "https://terminal.example.com./", false},
                             // Other schemes, sub-domains, other hosts and look-alikes.
                             AdmissionCase{kTerminal, "http://terminal.example.com/", false},
                             AdmissionCase{kTerminal, "wss://terminal.example.com/", false},
                             AdmissionCase{kTerminal, "https://sub.terminal.example.com/", false},
                             AdmissionCase{kTerminal, "https://example.com/", false},
                             AdmissionCase{kTerminal, "https://terminal.example.com.evil.net/", false},
                             AdmissionCase{kTerminal, "https://terminal.example.co/", false},
                             AdmissionCase{kTerminal, "https://terminalXexample.com/", false},
                             AdmissionCase{kTerminal, "https://terminal.example.com@evil.net/", false},
                             AdmissionCase{kTerminal, "https://user:pw@terminal.example.com/", true},
                             AdmissionCase{kTerminal, "https://evil.net/#https://terminal.example.com", false},
                             AdmissionCase{kTerminal, "https://evil.net/?u=https://terminal.example.com/", false},
                             // Text that is not a URL is never admitted.
                             AdmissionCase{kTerminal, "", false},
                             AdmissionCase{kTerminal, "terminal.example.com", false},
                             AdmissionCase{kTerminal, "https://", false}));

// The literals are split after the escaped bytes because a hex escape takes in every hex digit
// that follows, and the "c" of "cher" is one. Both spellings of the host normalise to
// "xn--bcher-kva.example", including the upper-case one, while plain "bucher" is a different name
// because the umlaut is not stripped.
INSTANTIATE_TEST_SUITE_P(InternationalHosts, RemotePatternAdmission,
                         testing::Values(
                             // A Unicode host in the pattern admits the punycode page URL and vice versa.
                             AdmissionCase{"https://b\xC3\xBC"
                                           "cher.example",
                                           "https://xn--bcher-kva.example/", true},
                             AdmissionCase{"https://xn--bcher-kva.example",
                                           "https://b\xC3\xBC"
                                           "cher.example/x",
                                           true},
                             AdmissionCase{"https://B\xC3\x9C"
                                           "CHER.example",
                                           "https://b\xC3\xBC"
                                           "cher.example/",
                                           true},
                             AdmissionCase{"https://b\xC3\xBC"
                                           "cher.example",
                                           "https://bucher.example/", false}));

// URL parsing drops a scheme's default port, so ":443" on https ends up equal to no port at all,
// while 8443 has to appear in the page URL. Both "::1" and "0:0::1" are the same address and
// serialise alike. The doubled backslash in C++ leaves one in the pattern text.
INSTANTIATE_TEST_SUITE_P(
    ExplicitPorts, RemotePatternAdmission,
    testing::Values(AdmissionCase{"https://127.0.0.1:8443", "https://127.0.0.1:8443/app?x=1", true},
                    AdmissionCase{"https://127.0.0.1:8443", "https://127.0.0.1/", false},
                    AdmissionCase{"https://127.0.0.1:8443", "https://127.0.0.1:8444/", false},
                    AdmissionCase{"https://127.0.0.1:8443", "https://127.0.0.2:8443/", false},
                    // The explicit default port in the text is the default port.
                    AdmissionCase{"https://terminal.example.com:443", "https://terminal.example.com/", true},
                    AdmissionCase{"https://terminal.example.com:443", "https://terminal.example.com:8443/", false},
                    // Colons in an IPv6 host must be escaped, or they start group names.
                    AdmissionCase{"https://[\\:\\:1]:8443", "https://[0:0::1]:8443/", true},
                    AdmissionCase{"https://[\\:\\:1]:8443", "https://[::2]:8443/", false}));

INSTANTIATE_TEST_SUITE_P(
    PathAndQueryForms, RemotePatternAdmission,
    testing::Values(
        // A bare "/" and empty query or fragment mean "any".
        AdmissionCase{"https://terminal.example.com/", "https://terminal.example.com/deep/path", true},
        AdmissionCase{"https://terminal.example.com/?#", "https://terminal.example.com/a?b#c", true},
        // A real path narrows the pattern.
        AdmissionCase{"https://terminal.example.com/app/*", "https://terminal.example.com/app/x", true},
        AdmissionCase{"https://terminal.example.com/app/*", "https://terminal.example.com/other", false}));

TEST(RemotePatternCompile, KeepsTextAndNormalisesComponents) {
  auto pattern = RemotePattern::compile(kTerminal);
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->text(), kTerminal);
  const UrlPattern& compiled = pattern->pattern();
  EXPECT_EQ(compiled.pattern(Component::Protocol), "https");
  EXPECT_EQ(compiled.pattern(Component::Hostname), "terminal.example.com");
  // An empty port pattern matches only a URL whose port is empty, which after parsing means the
  // scheme's default. A "*" here would admit every port.
  EXPECT_EQ(compiled.pattern(Component::Port), "");
  // Path, query and fragment become "*" through compile's own substitution. User name and password
  // are not touched there, so their wildcard has to come from parsing or creating the pattern.
  for (Component c :
       {Component::Username, Component::Password, Component::Pathname, Component::Search, Component::Hash}) {
    EXPECT_EQ(compiled.pattern(c), "*") << componentName(c);
  }
}

// The first two texts carry no scheme, which compile requires. The others fail on a space in the
// host, a group that never closes, a port above 65535 and IPv6 colons left unescaped.
TEST(RemotePatternCompile, RejectsUnusableText) {
  for (const char* text :
       {"terminal.example.com", "/app", "https://exa mple.com", "https://(", "https://a:99999", "https://[::1]:8443"}) {
    EXPECT_FALSE(RemotePattern::compile(text).has_value()) << text;
  }
}

TEST(RemotePatternTest, AcceptsParsedUrl) {
  auto pattern = RemotePattern::compile(kTerminal);
  ASSERT_TRUE(pattern.has_value());
  auto page = url::parse("https://terminal.example.com/app");
  ASSERT_TRUE(page.has_value());
  // Calls the overload that does the matching; the string overload parses first and then delegates
  // to it.
  EXPECT_TRUE(pattern->test(*page));
}

TEST(RemotePatternTest, EngineGivingUpCountsAsNoMatch) {
  // The nested quantifier backtracks exponentially on a long non-matching path; the
  // engine's limit turns that into a refusal rather than a hang or an admission.
  auto pattern = RemotePattern::compile("https://terminal.example.com/((?:a+)+)b");
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  // With sixty letters and a closing "c", the required "b" is never found. RemotePattern::test
  // folds an engine error into false, so this shows the refusal but not which of the two causes
  // produced it.
  const std::string page = "https://terminal.example.com/" + std::string(60, 'a') + "c";
  EXPECT_FALSE(pattern->test(std::string_view(page)));
  // Here the group takes "aa" and the "b" follows, which proves the pattern can match and that the
  // refusal above depends on the page.
  EXPECT_TRUE(pattern->test(std::string_view("https://terminal.example.com/aab")));
}

}  // namespace
}  // namespace orvane::urlpattern
