/*
 * Tests parsing, writing and ordering of versions with tables of literal texts. Valid texts are
 * checked field by field and written back, malformed ones are matched against the complete error
 * message, and ordered chains are compared pair by pair. The ordering tests build their versions
 * through the parser too, by way of mustParse, so a parser fault can show up there as well.
 */
#include "base/semver/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::semver {
namespace {

// Parses a text the test expects to be valid. A failure is recorded and 0.0.0 is returned in its
// place, so the calling test carries on without reading a missing value.
Version mustParse(std::string_view text) {
  auto v = Version::parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
  return v.value_or(Version{});
}

// One valid text with the fields it must parse into; the member order matters, because the table
// fills it by position.
struct GoodCase {
  std::string text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre, build;
};

// The table includes leading zeros in build metadata, a hyphen as a whole identifier, and the
// largest 64-bit number.
TEST(SemverParse, AcceptsValidVersionsAndRoundTrips) {
  const std::vector<GoodCase> cases = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"0.1.4", 0, 1, 4, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.2.3-alpha", 1, 2, 3, {"alpha"}, {}},
      {"1.2.3-alpha.1.0", 1, 2, 3, {"alpha", "1", "0"}, {}},
      {"1.2.3-0a.-.x-y", 1, 2, 3, {"0a", "-", "x-y"}, {}},
      {"1.2.3+007.build-5", 1, 2, 3, {}, {"007", "build-5"}},
      {"1.2.3-rc.1+exp.sha.5114f85", 1, 2, 3, {"rc", "1"}, {"exp", "sha", "5114f85"}},
      {"18446744073709551615.0.0", 18446744073709551615ULL, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Version v = mustParse(c.text);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    EXPECT_EQ(v.preRelease, c.pre);
    EXPECT_EQ(v.build, c.build);
    // The text must come back unchanged, so "007" has to keep its zeros.
    EXPECT_EQ(v.toString(), c.text);
  }
}

TEST(SemverParse, RejectsMalformedTextWithClearMessage) {
  // The wording shows where parsing stopped. In "1.2.3-a_b" the identifier "a" is complete, so '_'
  // comes "after" the pre-release, whereas a bad byte directly behind the '-' is met "while
  // parsing" it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty string, expected a semantic version"},
      {"1", "unexpected end of input after major version number"},
      {"1.2", "unexpected end of input after minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.00", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release version identifier"},
      {"1.2.3-", "empty identifier in pre-release version"},
      {"1.2.3-a..b", "empty identifier in pre-release version"},
      {"1.2.3-a.", "empty identifier in pre-release version"},
      {"1.2.3+", "empty identifier in build metadata"},
      {"1.2.3+a..b", "empty identifier in build metadata"},
      {"1.2.3-+a", "empty identifier in pre-release version"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release version"},
      {"1.2.3+a+b", "unexpected character '+' after build metadata"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.2-3", "unexpected character '-' after minor version number"},
      {"1.2.3-\xC3\xA9", "unexpected character byte 0xC3 while parsing pre-release version"},
      // Arabic-Indic digit three: only ASCII digits count as digits.
      {"1.2.\xD9\xA3", "unexpected character byte 0xD9 while parsing patch version number"},
      {std::string("1.2.3\0", 6), "unexpected character byte 0x00 after patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds the largest supported number"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto v = Version::parse(text);
    // Ends the test here if the text was accepted, since error() may only be read when there is no
    // value.
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, message);
  }
}

// Each list is in strictly ascending order; every pair is checked both ways.
TEST(SemverOrder, FollowsPrecedenceThenBuildMetadata) {
  // Positions in a chain are the expected ranks. The last chain uses numbers too large for 64
  // bits, which must still order by value, and "+1" before "+01" covers equal values with
  // different spelling.
  const std::vector<std::vector<std::string>> chains = {
      {"0.9.9", "1.0.0-0", "1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-A", "1.0.0-a", "1.0.0-alpha", "1.0.0-alpha.1",
       "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0",
       "1.10.0", "2.0.0"},
      {"1.2.0", "1.2.0+1", "1.2.0+01", "1.2.0+2", "1.2.0+10", "1.2.0+10.0", "1.2.0+A", "1.2.0+a", "1.2.0+a.1",
       "1.2.0+b"},
      // Build metadata only breaks ties; it never outranks precedence.
      {"1.2.0-rc.1+zzz", "1.2.0+0", "1.2.1+0"},
      {"1.0.0-1.99999999999999999999999", "1.0.0-1.100000000000000000000000", "1.0.0-1.x"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        SCOPED_TRACE(chain[i] + " vs " + chain[j]);
        const auto order = mustParse(chain[i]) <=> mustParse(chain[j]);
        // Comparing the indexes yields the expected result directly: less before the diagonal,
        // equal on it, greater after it.
        EXPECT_EQ(order, i <=> j);
        // Equality is a separate, memberwise operator, so it is checked to agree with the
        // ordering.
        EXPECT_EQ(mustParse(chain[i]) == mustParse(chain[j]), i == j);
      }
    }
  }
}

}  // namespace
}  // namespace orvane::semver
