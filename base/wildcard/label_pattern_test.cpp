/*
 * Checks the label matcher through compile and match. A table of pattern, label and expected
 * answer drives one parameterized test, while separate tests cover refused patterns, the kept
 * source text and the running time. Each table row compiles its own pattern, so rows share no
 * state and can fail one by one.
 */
#include "base/wildcard/label_pattern.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace orvane::wildcard {
namespace {

struct MatchCase {
  const char* pattern;
  const char* label;
  bool matches;
};

class LabelPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(LabelPatternMatch, MatchesWholeLabel) {
  const auto& c = GetParam();
  auto pattern = LabelPattern::compile(c.pattern);
  // A pattern that does not compile must end the row here, since the next line reads through the
  // expected, which is undefined when it holds an error.
  ASSERT_TRUE(pattern.has_value()) << c.pattern;
  EXPECT_EQ(pattern->match(c.label), c.matches) << c.pattern << " vs " << c.label;
}

// In "a*b*c" against "abcb" the stars can shrink to nothing, but a "b" is left over after the "c",
// so the whole-label rule refuses it. "[^a]" is a plain set of "^" and "a", because only "!"
// negates.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelPatternMatch,
    testing::Values(
        // Literal labels: exact, whole and case-sensitive.
        MatchCase{"main", "main", true}, MatchCase{"main", "Main", false}, MatchCase{"main", "main2", false},
        MatchCase{"main", "mai", false}, MatchCase{"main", "", false}, MatchCase{"", "", true},
        MatchCase{"", "a", false},
        // Stars.
        MatchCase{"*", "", true}, MatchCase{"*", "anything", true}, MatchCase{"main*", "main", true},
        MatchCase{"main*", "main-2", true}, MatchCase{"*main", "xmain", true}, MatchCase{"*main", "mainx", false},
        MatchCase{"a*b*c", "aXbYc", true}, MatchCase{"a*b*c", "abcb", false}, MatchCase{"a**b", "ab", true},
        MatchCase{"*a*", "bab", true},
        // Question marks count code points, not bytes.
        MatchCase{"?", "a", true}, MatchCase{"?", "", false}, MatchCase{"?", "ab", false},
        MatchCase{"m??n", "main", true}, MatchCase{"?", "\xC3\xA9", true}, MatchCase{"??", "\xC3\xA9", false},
        // Classes, ranges and negation.
        MatchCase{"[abc]", "b", true}, MatchCase{"[abc]", "d", false}, MatchCase{"win[0-9]", "win7", true},
        MatchCase{"win[0-9]", "winx", false}, MatchCase{"[!0-9]", "x", true}, MatchCase{"[!0-9]", "5", false},
        MatchCase{"[a-cx-z]", "y", true}, MatchCase{"[a-cx-z]", "m", false}, MatchCase{"[]]", "]", true},
        MatchCase{"[!]]", "]", false}, MatchCase{"[!]]", "a", true}, MatchCase{"[-a]", "-", true},
        MatchCase{"[a-]", "-", true}, MatchCase{"[a-]", "b", false}, MatchCase{"[*]", "*", true},
        MatchCase{"[*]", "x", false}, MatchCase{"[?]x", "?x", true}, MatchCase{"[[]", "[", true},
        MatchCase{"[^a]", "^", true}, MatchCase{"[^a]", "b", false},
        // A label that is not UTF-8 matches nothing, not even "*".
        MatchCase{"*", "\xFF", false}));

// "[]" counts as unterminated because its "]" is taken as a member, which leaves nothing to close
// the class. "ma\xC3" breaks off inside a two-byte sequence.
TEST(LabelPatternCompile, MalformedClassesAreErrors) {
  struct Case {
    const char* pattern;
    LabelPatternError error;
  } cases[] = {
      {"[", LabelPatternError::UnterminatedClass},   {"[a", LabelPatternError::UnterminatedClass},
      {"[a-", LabelPatternError::UnterminatedClass}, {"[!", LabelPatternError::UnterminatedClass},
      {"[]", LabelPatternError::UnterminatedClass},  {"main[", LabelPatternError::UnterminatedClass},
      {"[z-a]", LabelPatternError::InvalidRange},    {"ma\xC3", LabelPatternError::InvalidUtf8},
  };
  for (const auto& c : cases) {
    auto pattern = LabelPattern::compile(c.pattern);
    ASSERT_FALSE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern.error(), c.error) << c.pattern;
    // The table holds all three enumerators, so each one is shown to have a description.
    EXPECT_FALSE(describe(c.error).empty());
  }
}

TEST(LabelPatternCompile, KeepsSourceText) {
  auto pattern = LabelPattern::compile("win-[0-9]*");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->text(), "win-[0-9]*");
}

TEST(LabelPatternMatchCost, ManyStarsOnLongLabelStayFast) {
  auto pattern = LabelPattern::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.has_value());
  // Without a "b" the match must fail, which is the costly case: the stars could share out the
  // 20000 letters in a vast number of ways. Appending "b" then shows that the same pattern still
  // succeeds at this length.
  const std::string label(20000, 'a');
  // The steady clock never goes backwards, so a change of the system time cannot upset the
  // measurement.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pattern->match(label));
  EXPECT_TRUE(pattern->match(label + "b"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A backtracking matcher needs astronomically long here; the bounded one needs
  // well under a second even in a sanitizer build.
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

}  // namespace
}  // namespace orvane::wildcard
