/*
 * Checks the URL parser, the setters, the host functions and the percent-encoding helpers against
 * exact expected strings. Most tests walk a table: a row is run through the function in question,
 * and the result is compared with the literals in that row, so a behaviour change shows up as a
 * changed literal. SCOPED_TRACE names the row in many of these loops, because the assertion line
 * is the same for the whole table. Results are checked with ASSERT before most dereferences. The
 * tests share no state, so they can run in any order.
 */
#include "base/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::url {
namespace {

// ---- Addresses this program depends on ------------------------------------------------

struct OwnCase {
  const char* input;
  const char* href;
  // The text "null" stands for an opaque origin, which is what the non-special schemes in the
  // table get; it is not a null pointer.
  const char* origin;
  // Includes ":port" when the port is not the scheme's default, as host() does and hostname() does
  // not.
  const char* host;
  const char* pathname;
};

TEST(Url, AddressesOfThisProgram) {
  const OwnCase cases[] = {
      // The default port is dropped and the host lower-cased, so an explicit :443 is the
      // same origin as none.
      {"https://TERMINAL.example.com:443/x", "https://terminal.example.com/x", "https://terminal.example.com",
       "terminal.example.com", "/x"},
      {"https://terminal.example.com:8443/", "https://terminal.example.com:8443/", "https://terminal.example.com:8443",
       "terminal.example.com:8443", "/"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example",
       "xn--bcher-kva.example", "/"},
      {"http://[::1]:8080/", "http://[::1]:8080/", "http://[::1]:8080", "[::1]:8080", "/"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/", "https://127.0.0.1:8443", "127.0.0.1:8443", "/"},
      {"orvane://localhost/index.html", "orvane://localhost/index.html", "null", "localhost", "/index.html"},
      {"http://orvane.localhost/", "http://orvane.localhost/", "http://orvane.localhost", "orvane.localhost", "/"},
      {"ipc://localhost/plugin%3Aupdater%7Ccheck", "ipc://localhost/plugin%3Aupdater%7Ccheck", "null", "localhost",
       "/plugin%3Aupdater%7Ccheck"},
      // A lookalike with credentials must still report the real host.
      {"https://terminal.example.com@evil.example/", "https://terminal.example.com@evil.example/",
       "https://evil.example", "evil.example", "/"},
      {"https://evil.example\\@terminal.example.com/", "https://evil.example/@terminal.example.com/",
       "https://evil.example", "evil.example", "/@terminal.example.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    // A failed ASSERT leaves the whole test, so the rows after a failing one are not run;
    // continuing would dereference a result that holds no URL.
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin(), c.origin);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->pathname(), c.pathname);
  }
}

// Covers the record accessors, which tell apart cases that the string getters merge, such as a
// null host and an empty one.
TEST(Url, RecordAccessors) {
  auto https = parse("https://user:pw@terminal.example.com/a/b?q#f");
  ASSERT_TRUE(https);
  EXPECT_EQ(https->scheme(), "https");
  EXPECT_TRUE(https->isSpecial());
  EXPECT_FALSE(https->hasOpaquePath());
  EXPECT_EQ(https->hostKind(), HostKind::Domain);
  // The URL names no port, so the record stays null and only portOrDefault() supplies 443 from the
  // scheme.
  EXPECT_EQ(https->portNumber(), std::nullopt);
  EXPECT_EQ(https->portOrDefault(), 443);
  EXPECT_EQ(https->pathSegments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(https->query(), "q");
  EXPECT_EQ(https->fragment(), "f");

  // No slash follows "mailto:", so the rest is one opaque path: the '@' separates no credentials
  // and there is no host at all.
  auto mail = parse("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->hasOpaquePath());
  EXPECT_FALSE(mail->isSpecial());
  EXPECT_EQ(mail->hostKind(), HostKind::None);
  EXPECT_EQ(mail->portOrDefault(), std::nullopt);

  auto file = parse("file:///etc/hosts");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->hostKind(), HostKind::Empty);
  EXPECT_EQ(parse("http://[::1]/")->hostKind(), HostKind::IPv6);
  // 0x7f is 127 and fills the first byte; the last part, 1, fills the remaining three bytes,
  // giving 127.0.0.1.
  EXPECT_EQ(parse("http://0x7f.1/")->hostKind(), HostKind::IPv4);
  // The host kind depends on the scheme as well as the text: "localhost" under a non-special
  // scheme is never treated as a domain.
  EXPECT_EQ(parse("orvane://localhost/")->hostKind(), HostKind::Opaque);
}

// The messages are compared word for word, so rewording one in the parser means changing it here
// too. Several rows sit just past a limit: 65536 is one more than a 16-bit port can hold, and 256
// is one more than the last of four IPv4 parts can hold.
TEST(Url, ParseErrorsAndBases) {
  const struct {
    const char* input;
    const char* base;  // null: no base
    const char* message;
  } cases[] = {
      {"/relative", nullptr, "relative URL without a base"},
      {"https://[::1/", nullptr, "invalid IPv6 address"},
      {"https://example.com:65536/", nullptr, "port out of range"},
      {"https://example.com:8a/", nullptr, "invalid port"},
      {"https://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"https://exa mple.com/", nullptr, "invalid host"},
      {"https://user@/", nullptr, "missing host"},
      {"x", "mailto:a@b", "relative URL against a base that cannot be a base"},
      {"/x", "not a url", "invalid base URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // A string_view must not be built from a null pointer, so a row without a base has to take the
    // one-argument call.
    auto url = c.base ? parse(c.input, std::string_view(c.base)) : parse(c.input);
    // The streamed text is evaluated only when the assertion fails, which is when a URL exists to
    // print.
    ASSERT_FALSE(url) << url->href();
    EXPECT_EQ(url.error().message, c.message);
    EXPECT_FALSE(c.base ? canParse(c.input, std::string_view(c.base)) : canParse(c.input));
  }

  auto base = parse("https://terminal.example.com/app/page?x#y");
  ASSERT_TRUE(base);
  // Resolving drops the base's last segment, "page", and then ".." drops "app", which leaves
  // "/other". The base's query and fragment are not carried over.
  EXPECT_EQ(parse("../other", &*base)->href(), "https://terminal.example.com/other");
  // A query-only reference keeps the whole base path, "page" included, and replaces just the
  // query.
  EXPECT_EQ(parse("?q", &*base)->href(), "https://terminal.example.com/app/page?q");
  // Two leading slashes start a new authority, so only the scheme comes from the base.
  EXPECT_EQ(parse("//elsewhere.example/", &*base)->href(), "https://elsewhere.example/");
  EXPECT_TRUE(canParse("#frag", &*base));
}

// Invalid UTF-8 reaches the parser as U+FFFD, one per maximal ill-formed subsequence.
TEST(Url, InvalidUtf8IsReplaced) {
  // U+FFFD is EF BF BD in UTF-8, so each replacement reads "%EF%BF%BD" in the path. E2 82 is a
  // valid beginning cut short and counts once; C0 can start no sequence, so C0 and AF count
  // separately; A0 may not follow ED, so the three surrogate bytes count as three. One literal is
  // split before "a" because a hex escape would otherwise swallow that letter as another digit.
  const struct {
    std::string input;
    const char* pathname;
  } cases[] = {
      {"https://x/\xFF", "/%EF%BF%BD"},
      {"https://x/\xE2\x82", "/%EF%BF%BD"},                        // truncated three-byte sequence
      {"https://x/\xC0\xAF", "/%EF%BF%BD%EF%BF%BD"},               // overlong form
      {"https://x/\xED\xA0\x80", "/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // encoded surrogate
      {"https://x/\xE2\x82"
       "a",
       "/%EF%BF%BDa"},
      {"https://x/\xF0\x9F\x98\x80", "/%F0%9F%98%80"},  // well-formed stays as is
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname(), c.pathname);
  }
  // In a path the replacement character is percent-encoded, but in a domain it is a disallowed
  // code point, so the whole parse fails.
  EXPECT_FALSE(parse("https://\xFF.example/"));
}

// Inputs that a careless implementation handles in quadratic time or with overflowing
// arithmetic; each must parse to the exact result.
TEST(Url, LargeInputs) {
  // Each ".." at the root has nothing to remove and must leave the path as it is.
  std::string dots = "http://x/";
  for (int i = 0; i < 100000; ++i) dots += "../";
  EXPECT_EQ(parse(dots)->href(), "http://x/");

  std::string segments = "http://x";
  for (int i = 0; i < 100000; ++i) segments += "/a";
  EXPECT_EQ(parse(segments)->pathSegments().size(), 100000u);

  std::string ats = "http://";
  for (int i = 0; i < 50000; ++i) ats += "a@";
  ats += "host/";
  auto credentials = parse(ats);
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->hostname(), "host");
  // Only the last '@' ends the credentials; the 49,999 before it become "%40". With the 50,000
  // letters that makes 50,000 + 3 * 49,999 = 199,997 characters, which equals 49,999 * 4 + 1.
  EXPECT_EQ(credentials->username().size(), 49999u * 4 + 1);

  // The limit applies to the port's value, not its digit count: after the zeros this is 80, the
  // default for http, and is therefore dropped, while 81 on the next line is kept.
  EXPECT_EQ(parse("http://x:" + std::string(100000, '0') + "80/")->port(), "");
  EXPECT_EQ(parse("http://x:" + std::string(100000, '0') + "81/")->port(), "81");
  // The value must be refused as too large however many digits follow; arithmetic that wrapped
  // round could land on a valid port or, in the next two checks, on a valid IPv4 address.
  EXPECT_FALSE(parse("http://x:" + std::string(100000, '9') + "/"));
  EXPECT_FALSE(parse("http://" + std::string(100000, '9') + "/"));
  EXPECT_FALSE(parse("http://0x" + std::string(100000, 'f') + "/"));

  std::string manyLabels;
  for (int i = 0; i < 20000; ++i) manyLabels += "a.";
  // The name is over 40,000 characters long and still accepted, since domain processing runs
  // without the DNS length limits.
  EXPECT_EQ(parse("http://" + manyLabels + "example/")->hostname(), manyLabels + "example");
  EXPECT_FALSE(parse("http://[" + std::string(100000, ':') + "]/"));
}

// ---- Setters -------------------------------------------------------------------

enum class Field { Href, Protocol, Username, Password, Host, Hostname, Port, Pathname, Search, Hash };

// Lets the table below name a setter as data. setHref returns an expected and the other setters a
// bool, so both are reduced to a bool here.
bool apply(Url& url, Field field, std::string_view value) {
  switch (field) {
    case Field::Href: return url.setHref(value).has_value();
    case Field::Protocol: return url.setProtocol(value);
    case Field::Username: return url.setUsername(value);
    case Field::Password: return url.setPassword(value);
    case Field::Host: return url.setHost(value);
    case Field::Hostname: return url.setHostname(value);
    case Field::Port: return url.setPort(value);
    case Field::Pathname: return url.setPathname(value);
    case Field::Search: return url.setSearch(value);
    case Field::Hash: return url.setHash(value);
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // when a new Field has no case.
  return false;
}

TEST(Url, Setters) {
  const struct {
    const char* start;
    Field field;
    const char* value;
    // The setter's return value, which is separate from whether the URL changed. Switching between
    // a special and a non-special scheme returns true and changes nothing, while the host
    // "b.example:99999" returns false after the host has already been replaced.
    bool applied;
    const char* href;
  } cases[] = {
      {"https://a.example/", Field::Href, "http://b.example/x", true, "http://b.example/x"},
      {"https://a.example/", Field::Href, "not a url", false, "https://a.example/"},
      {"https://a.example:80/", Field::Protocol, "http", true, "http://a.example/"},
      {"https://a.example/", Field::Protocol, "wss:ignored", true, "wss://a.example/"},
      {"https://a.example/", Field::Protocol, "orvane", true, "https://a.example/"},  // special to non-special
      {"orvane://localhost/", Field::Protocol, "https", true, "orvane://localhost/"},
      {"https://u@a.example/", Field::Protocol, "file", true, "https://u@a.example/"},
      {"https://a.example/", Field::Protocol, "1http", false, "https://a.example/"},
      {"https://a.example/", Field::Username, "us er:@", true, "https://us%20er%3A%40@a.example/"},
      {"https://a.example/", Field::Password, "p/w", true, "https://:p%2Fw@a.example/"},
      {"file:///x", Field::Username, "u", false, "file:///x"},
      {"https://a.example/p", Field::Host, "B.example:8443", true, "https://b.example:8443/p"},
      {"https://a.example/p", Field::Host, "b.example:99999", false, "https://b.example/p"},
      {"https://a.example/p", Field::Host, "", false, "https://a.example/p"},
      {"https://a.example/p", Field::Hostname, "b.example:8443", false, "https://a.example/p"},
      {"https://a.example/p", Field::Hostname, "[::1]", true, "https://[::1]/p"},
      {"https://a.example/p", Field::Hostname, "b.example/ignored", true, "https://b.example/p"},
      {"orvane://u@localhost/", Field::Hostname, "", false, "orvane://u@localhost/"},
      {"orvane://localhost/", Field::Hostname, "", true, "orvane:///"},
      {"file://host/x", Field::Hostname, "localhost", true, "file:///x"},
      {"mailto:a@b", Field::Host, "x", false, "mailto:a@b"},
      {"https://a.example/", Field::Port, "8443", true, "https://a.example:8443/"},
      {"https://a.example/", Field::Port, "8443abc", true, "https://a.example:8443/"},
      {"https://a.example:8443/", Field::Port, "443", true, "https://a.example/"},
      {"https://a.example:8443/", Field::Port, "", true, "https://a.example/"},
      {"https://a.example/", Field::Port, "abc", false, "https://a.example/"},
      {"https://a.example/", Field::Port, "65536", false, "https://a.example/"},
      {"file:///x", Field::Port, "1", false, "file:///x"},
      {"https://a.example/x", Field::Pathname, "a b/../c?d", true, "https://a.example/c%3Fd"},
      {"orvane://localhost/x", Field::Pathname, "", true, "orvane://localhost"},
      {"mailto:a@b", Field::Pathname, "/x", false, "mailto:a@b"},
      {"https://a.example/", Field::Search, "?a=b c#d", true, "https://a.example/?a=b%20c%23d"},
      {"https://a.example/?x", Field::Search, "", true, "https://a.example/"},
      {"https://a.example/", Field::Search, "'", true, "https://a.example/?%27"},
      {"orvane://h/", Field::Search, "'", true, "orvane://h/?'"},
      {"https://a.example/", Field::Hash, "#a b", true, "https://a.example/#a%20b"},
      {"https://a.example/#x", Field::Hash, "", true, "https://a.example/"},
      {"non-special:opaque %20?q", Field::Search, "", true, "non-special:opaque %20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " <- " + c.value);
    auto url = parse(c.start);
    ASSERT_TRUE(url);
    EXPECT_EQ(apply(*url, c.field, c.value), c.applied);
    EXPECT_EQ(url->href(), c.href);
    // Whatever a setter did, the result must still be a URL that reads back the same.
    auto again = parse(url->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href(), url->href());
  }
}

// URL Pattern canonicalisation runs the parser with a state override on fresh records.
TEST(Url, BasicParseWithStateOverride) {
  // The record needs its scheme first, because that decides which port counts as the default: 443
  // is stored as null and reads back as "", while 8080 is kept.
  Url port = Url::record("https");
  EXPECT_TRUE(basicParse("443", port, ParserState::Port));
  EXPECT_EQ(port.port(), "");
  EXPECT_TRUE(basicParse("8080", port, ParserState::Port));
  EXPECT_EQ(port.port(), "8080");
  Url badPort = Url::record("https");
  EXPECT_FALSE(basicParse("x", badPort, ParserState::Port));

  // With an empty scheme the record is not special, so the host is opaque and keeps its capitals;
  // the https record below lower-cases the same text.
  Url opaqueHost;
  EXPECT_TRUE(basicParse("EXAMPLE.com", opaqueHost, ParserState::Hostname));
  EXPECT_EQ(opaqueHost.hostname(), "EXAMPLE.com");
  Url domain = Url::record("https");
  EXPECT_TRUE(basicParse("EXAMPLE.com", domain, ParserState::Hostname));
  EXPECT_EQ(domain.hostname(), "example.com");
  Url withPort = Url::record("https");
  // Under the Hostname override a ':' is a failure rather than the start of a port.
  EXPECT_FALSE(basicParse("example.com:1", withPort, ParserState::Hostname));

  Url path;
  EXPECT_TRUE(basicParse("/a/./b/../c", path, ParserState::PathStart));
  // "." adds no segment and ".." removes "b", leaving "a" and "c".
  EXPECT_EQ(path.pathname(), "/a/c");

  Url opaque = Url::record("", true);
  EXPECT_TRUE(basicParse("a b%", opaque, ParserState::OpaquePath));
  // An opaque path encodes only the C0 control set, which contains neither the space nor '%', so
  // the text comes back unchanged.
  EXPECT_EQ(opaque.pathname(), "a b%");
  EXPECT_TRUE(opaque.hasOpaquePath());

  Url scheme;
  EXPECT_FALSE(basicParse("1x:", scheme, ParserState::SchemeStart));

  // States that need a base URL are refused rather than run without one.
  for (const auto state : {ParserState::NoScheme, ParserState::SpecialRelativeOrAuthority, ParserState::Relative,
                           ParserState::RelativeSlash}) {
    Url url = Url::record("https");
    EXPECT_FALSE(basicParse("x", url, state));
  }
}

// ---- Hosts and encoding helpers -----------------------------------------------------------

TEST(Host, ParseAndSerialize) {
  const struct {
    const char* input;
    // Selects the parser for non-special hosts, which neither decodes "%41" nor lower-cases, and
    // encodes non-ASCII bytes instead of applying IDNA.
    bool opaque;
    const char* serialized;  // null: failure expected
  } cases[] = {
      {"EXAMPLE.com", false, "example.com"},
      {"example.com.", false, "example.com."},
      {"0x7f.1", false, "127.0.0.1"},
      {"017700000001", false, "127.0.0.1"},
      {"4294967295", false, "255.255.255.255"},
      {"4294967296", false, nullptr},
      {"1.2.3.4.5", false, nullptr},
      {"256.0.0.1", false, nullptr},
      {"1.2.3.09", false, nullptr},
      {"0x", false, "0.0.0.0"},
      {"a.0x", false, nullptr},  // ends in a number, so it must be an address, and "a" is none
      {"foo.09", false, nullptr},
      {"[::]", false, "[::]"},
      {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
      {"[1:0:0:2:0:0:3:4]", false, "[1::2:0:0:3:4]"},
      {"[1:2:3:4:5:6:7:0]", false, "[1:2:3:4:5:6:7:0]"},
      {"[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]"},
      {"[::1:2:3:4:5:6:7:8]", false, nullptr},
      {"[1:2:3:4:5:6:7]", false, nullptr},
      {"[::1.2.3]", false, nullptr},
      {"[:1]", false, nullptr},
      {"[1::2::3]", false, nullptr},
      {"ex%41mple", false, "example"},
      {"ex%25mple", false, nullptr},
      {"a<b", false, nullptr},
      {"Ex%41mple", true, "Ex%41mple"},
      {"caf\xC3\xA9", true, "caf%C3%A9"},
      {"a b", true, nullptr},
      {"", true, ""},
  };
  // In the IPv4 rows a leading 0 means octal and 0x hexadecimal: 017700000001 is 0x7F000001, while
  // 09 is no octal number and fails. In IPv6 the longest run of zero pieces becomes "::", the
  // first one on a tie, and a single zero is not shortened. "ex%25mple" fails because it decodes
  // to a '%', which a domain may not contain.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto host = parseHost(c.input, c.opaque);
    if (c.serialized == nullptr) {
      // As above, the host is dereferenced only when the check fails, that is, when there is one.
      EXPECT_FALSE(host) << serializeHost(*host);
    } else {
      ASSERT_TRUE(host) << host.error().message;
      EXPECT_EQ(serializeHost(*host), c.serialized);
    }
  }
  // The first address byte is the highest one in the integer.
  EXPECT_EQ(parseHost("0x7f.1")->ipv4, 0x7F000001u);
}

TEST(Host, DomainToAscii) {
  // The literal is split because the 'c' of "cher" is a hex digit and would extend the escape
  // before it.
  EXPECT_EQ(domainToAscii("B\xC3\xBC"
                          "cher.example"),
            "xn--bcher-kva.example");
  EXPECT_EQ(domainToAscii("fa\xC3\x9F.de"), "xn--fa-hia.de");  // non-transitional: sharp s kept
  EXPECT_EQ(domainToAscii("a..b"), "a..b");                    // no DNS length checks
  EXPECT_EQ(domainToAscii("-x-"), "-x-");                      // no hyphen checks
  EXPECT_FALSE(domainToAscii(""));
  // The label starts with a zero width joiner, which is valid only after certain characters.
  EXPECT_FALSE(domainToAscii("\xE2\x80\x8D.example"));  // CheckJoiners
  // One label mixes an Arabic letter, written right to left, with a Latin one.
  EXPECT_FALSE(
      domainToAscii("\xD9\x8A"
                    "a"));  // CheckBidi
  // U+FFFD is refused here, which is why ill-formed bytes in a domain make parsing fail.
  EXPECT_FALSE(domainToAscii("a\xEF\xBF\xBD"));
  EXPECT_TRUE(domainToAscii("a_b"));
  // The strict rules allow only letters, digits and hyphens among ASCII characters, so the
  // underscore accepted above is refused.
  EXPECT_FALSE(domainToAscii("a_b", true));  // UseSTD3ASCIIRules
  // Strict mode also refuses the empty label that the default mode lets through.
  EXPECT_FALSE(domainToAscii("a..b", true));
}

// The rows share one sample, so the differences between sets can be read down the table. Fragment
// encodes the backtick but not '#', and Query does the reverse; SpecialQuery adds only the
// apostrophe to Query. The final C3 A9 is one character, yet it is encoded byte by byte.
TEST(Encoding, PercentEncodeSets) {
  const std::string sample = " \"#<>?`{}/:;=@[\\]^|$%&+,!'()~\x01\xC3\xA9";
  const struct {
    EncodeSet set;
    const char* expected;
  } cases[] = {
      {EncodeSet::C0Control, " \"#<>?`{}/:;=@[\\]^|$%&+,!'()~%01%C3%A9"},
      {EncodeSet::Fragment, "%20%22#%3C%3E?%60{}/:;=@[\\]^|$%&+,!'()~%01%C3%A9"},
      {EncodeSet::Query, "%20%22%23%3C%3E?`{}/:;=@[\\]^|$%&+,!'()~%01%C3%A9"},
      {EncodeSet::SpecialQuery, "%20%22%23%3C%3E?`{}/:;=@[\\]^|$%&+,!%27()~%01%C3%A9"},
      {EncodeSet::Path, "%20%22%23%3C%3E%3F%60%7B%7D/:;=@[\\]%5E|$%&+,!'()~%01%C3%A9"},
      {EncodeSet::Userinfo, "%20%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%5E%7C$%&+,!'()~%01%C3%A9"},
      {EncodeSet::Component, "%20%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%5E%7C%24%25%26%2B%2C!'()~%01%C3%A9"},
      {EncodeSet::FormUrlencoded,
       "%20%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%5E%7C%24%25%26%2B%2C%21%27%28%29%7E%01%C3%A9"},
  };
  for (const auto& c : cases) {
    // A scoped enum has no stream output, so the trace shows its position in EncodeSet, starting
    // with 0 for C0Control.
    SCOPED_TRACE(static_cast<int>(c.set));
    EXPECT_EQ(percentEncode(sample, c.set), c.expected);
  }
  // A literal '+' must become "%2B", or it could not be told apart from an encoded space.
  EXPECT_EQ(percentEncode("a b+c", EncodeSet::FormUrlencoded, true), "a+b%2Bc");
  // An ill-formed byte is replaced with U+FFFD before encoding, so the result is not "%FF".
  EXPECT_EQ(percentEncode("\xFF", EncodeSet::C0Control), "%EF%BF%BD");
  EXPECT_TRUE(inEncodeSet(0x7F, EncodeSet::C0Control));
  // '~' is U+007E, the last code point not automatically in every set; of the sets in the table
  // only FormUrlencoded encodes it.
  EXPECT_FALSE(inEncodeSet('~', EncodeSet::Userinfo));
}

TEST(Encoding, PercentDecode) {
  EXPECT_EQ(percentDecode("a%20b%2fc"), "a b/c");
  // The length is given explicitly because a string built from the bare literal would stop at the
  // zero byte.
  EXPECT_EQ(percentDecode("%FF%00"), std::string("\xFF\0", 2));  // bytes, not text
  EXPECT_EQ(percentDecode("%zz%4%"), "%zz%4%");
  // The first '%' is not followed by two hex digits, so it alone is kept, and scanning resumes at
  // the very next character, where "%41" decodes to 'A'.
  EXPECT_EQ(percentDecode("%%41"), "%A");
}

}  // namespace
}  // namespace orvane::url
