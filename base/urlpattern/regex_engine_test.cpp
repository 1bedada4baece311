/*
 * Pins down how ECMAScript patterns behave once compileRegex has accepted or refused them: what
 * they match, which groups stay unset and when a run ends in an error. A refused pattern, an error
 * from test or exec and a plain non-match are three separate outcomes, so the tests check the
 * outer expected before they read the value inside it.
 */
#include "base/urlpattern/regex_engine.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace orvane::urlpattern {
namespace {

TEST(RegexEngine, RejectsSyntaxThatEcmaScriptRejects) {
  // Each of these means something to PCRE2 but is a syntax error in ECMAScript's
  // Unicode modes; passing them through would let a pattern do what the standard forbids.
  const char* patterns[] = {
      "(*ACCEPT)a", "a(?R)", "(?i)a", "a++", "a*+", "\\Qa\\E", "a\\K",   "\\e",   "(?|a)",   "(?#x)",
      "a{",         "a}",    "]",     "\\m", "\\-", "[a-\\d]", "[(]",    "[a&&b", "[ab&&c]", "[a&&b--c]",
      "(?<1a>x)",   "*a",    "(a",    "a)",  "\\",  "[z-a]",   "a{3,1}", "^*",
  };
  for (const char* pattern : patterns) {
    // Only the refusal is checked, not its message, so error wording can change freely. The
    // streamed pattern identifies the failing entry, and the loop goes on to the rest.
    EXPECT_FALSE(compileRegex(pattern, false).has_value()) << pattern;
  }
}

struct MatchCase {
  const char* pattern;
  const char* subject;
  bool matches;
  // Entries that leave this out compile as case-sensitive; only rows that need the "i" flag set
  // it.
  bool ignoreCase = false;
};

TEST(RegexEngine, MatchesWithEcmaScriptMeaning) {
  // The anchors force a class to account for the whole subject. With "[\\d&&[0-1]]", "3" passes
  // "\\d" but fails "[0-1]", so the intersection refuses it. The pair D83D DE00 must combine into
  // the single code point 1F600.
  const MatchCase cases[] = {
      // Unicode-sets class operations.
      {"^[\\d&&[0-1]]$", "0", true},
      {"^[\\d&&[0-1]]$", "3", false},
      {"^[[a-z]--[aeiou]]$", "b", true},
      {"^[[a-z]--[aeiou]]$", "e", false},
      {"^[^[a-c][x-z]]$", "y", false},
      {"^[^[a-c][x-z]]$", "m", true},
      {"^[^]$", "\xE2\x82\xAC", true},
      {"^[]$", "a", false},
      // "." stops at every ECMAScript line terminator; "\s" covers Unicode spaces.
      {"^.$", "\xE2\x80\xA8", false},
      {"^.$", "\r", false},
      {"^\\s$", "\xE3\x80\x80", true},
      {"^\\S$", "\xC2\xA0", false},
      // "\d" and "\w" stay ASCII as in ECMAScript.
      {"^\\d$", "\xD9\xA3", false},
      {"^\\w$", "\xC3\xA9", false},
      // Escapes.
      {"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
      {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
      {"^\\x41\\cJ$", "A\n", true},
      {"^[\\-]$", "-", true},
      // "$" does not match before a final newline.
      {"^a$", "a\n", false},
      // An unset group in a back-reference matches the empty string.
      {"^(?:(a)|b)\\1$", "b", true},
      // Case folding covers non-ASCII letters.
      {"^\xC3\xA9$", "\xC3\x89", true, true},
      {"^foo$", "FOO", true, true},
      {"^foo$", "FOO", false},
  };
  for (const auto& c : cases) {
    auto regex = compileRegex(c.pattern, c.ignoreCase);
    // An ASSERT leaves the whole test, because reading the regex or result after a failure would
    // be invalid; later rows then do not run.
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error().message;
    auto result = (*regex)->test(c.subject);
    ASSERT_TRUE(result.has_value()) << c.pattern;
    EXPECT_EQ(*result, c.matches) << c.pattern << " vs " << c.subject;
  }
}

TEST(RegexEngine, ExecReportsUnsetGroups) {
  auto regex = compileRegex("^(a)?(b)$", false);
  ASSERT_TRUE(regex.has_value());
  auto result = (*regex)->exec("b");
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  const auto& groups = **result;
  // The whole match plus two groups: the skipped "(a)?" keeps its slot, so "(b)" stays at index 2.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], "b");
  EXPECT_FALSE(groups[1].has_value());
  EXPECT_EQ(groups[2], "b");
}

// ECMAScript discards an optional repetition that consumes nothing. On "foobar" the first "(.*)"
// takes everything, so the second could only match empty and stays unset. On "aab", "(a*)*" keeps
// "aa" from its first pass because the empty second pass is dropped.
TEST(RegexEngine, OptionalGroupThatMatchesEmptyStaysUnset) {
  struct Case {
    const char* pattern;
    const char* subject;
    std::optional<std::string> group;
  } cases[] = {
      {"^(.*)(.*)?$", "foobar", std::nullopt}, {"^(a*)*$", "", std::nullopt}, {"^(a*)*b$", "aab", "aa"},
      {"^(a*){0,2}$", "", std::nullopt},       {"^x(a?)?$", "xa", "a"},
  };
  for (const auto& c : cases) {
    auto regex = compileRegex(c.pattern, false);
    ASSERT_TRUE(regex.has_value()) << c.pattern;
    auto result = (*regex)->exec(c.subject);
    ASSERT_TRUE(result.has_value()) << c.pattern;
    ASSERT_TRUE(result->has_value()) << c.pattern;
    const auto& groups = **result;
    EXPECT_EQ(groups.back(), c.group) << c.pattern;
  }
}

TEST(RegexEngine, CatastrophicBacktrackingEndsInAnError) {
  auto regex = compileRegex("^(a+)+$", false);
  ASSERT_TRUE(regex.has_value());
  // Forty letters can be split among the nested repeats in 2^39 ways, and the final "!" defeats
  // each one. The outcome has to be an error, not false, and the clock starts after compilation,
  // so only matching is timed.
  const std::string subject = std::string(40, 'a') + "!";
  const auto start = std::chrono::steady_clock::now();
  auto result = (*regex)->test(subject);
  EXPECT_FALSE(result.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(RegexEngine, InvalidUtf8SubjectIsAnError) {
  auto regex = compileRegex("^.*$", false);
  ASSERT_TRUE(regex.has_value());
  // The byte FF never occurs in UTF-8, and "^.*$" would accept ordinary one-line text, so the
  // error comes from the subject and not the pattern.
  EXPECT_FALSE((*regex)->test("\xFF").has_value());
}

}  // namespace
}  // namespace orvane::urlpattern
