/*
 * Checks the ASCII helpers mostly at their edges: the characters just outside each accepted range,
 * bytes of multi-byte UTF-8 text, and empty input.
 */
#include "base/ascii/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::ascii {
namespace {

TEST(Ascii, HexDigitsAndTheirValues) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    EXPECT_TRUE(isHexDigit(digits[i])) << digits[i];
    // The upper-case letters start at index 16, so 'A' is expected as 16 - 6 = 10 and 'F' at 21 as
    // 15.
    EXPECT_EQ(hexValue(digits[i]), i < 16 ? static_cast<int>(i) : static_cast<int>(i) - 6) << digits[i];
  }
  // '/' and ':' border the digits, '@' and '`' come just before the letters, and the last two are
  // digits of other scripts, which must not count.
  for (char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\u0661', U'\uff10'}) {
    EXPECT_FALSE(isHexDigit(c));
    EXPECT_EQ(hexValue(c), -1);
  }
}

TEST(Ascii, CaseFoldsOnlyAToZ) {
  EXPECT_TRUE(equalsIgnoreCase("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equalsIgnoreCase("Content-Type", "Content-Typ"));
  // The Kelvin sign and the dotted capital I are not "k" and "i".
  EXPECT_FALSE(equalsIgnoreCase("k", "\xe2\x84\xaa"));
  EXPECT_FALSE(equalsIgnoreCase("i", "\xc4\xb0"));
  // '@' and '[' are the neighbours of 'A' and 'Z', so a range that is one too wide would change
  // them.
  EXPECT_EQ(toLower('@'), '@');
  EXPECT_EQ(toLower('['), '[');
  EXPECT_EQ(toLower('Z'), 'z');
}

TEST(Ascii, HttpTokens) {
  EXPECT_TRUE(isToken("application"));
  EXPECT_TRUE(isToken("x-Custom_1.0~!#$%&'*+^`|"));
  // The first case guards the explicit emptiness check: all_of alone is true for no characters.
  for (std::string text : {"", "a b", "a/b", "a:b", "a\"b", "a,b", "a;b", "a=b", "a\x7f", "a\xc3\xa9"})
    EXPECT_FALSE(isToken(text)) << text;
}

TEST(Ascii, TrimTakesOnlyTheGivenCharactersFromBothEnds) {
  struct Case {
    std::string text, characters, trimmed;
  };
  const std::vector<Case> cases{
      {" \t value \t ", " \t", "value"},
      {"\r\n value\r", " \t", "\r\n value\r"},
      {"\r\n value\r", " \t\r\n", "value"},
      {"a b", " \t", "a b"},
      {" \t ", " \t", ""},
      {"", " \t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.characters), c.trimmed) << c.text;
  EXPECT_EQ(trim("  default  "), "default");
}

}  // namespace
}  // namespace orvane::ascii
