#include "base/utf8/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::utf8 {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  std::string input;
  std::string repaired;  // what a browser's UTF-8 decoder makes of it
};

// Well-formed text at each sequence length and at the edges of the valid ranges, then each kind
// of fault with the number of U+FFFD a browser puts in its place (one per maximal subpart).
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xC2\x80 \xDF\xBF", "\xC2\x80 \xDF\xBF"},
      {"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF"},
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
      // Bytes that never start a sequence.
      {"a\x80"
       "b",
       "a" + std::string(R) + "b"},
      {"\xFF\xFE", std::string(R) + std::string(R)},
      {"\xF5\x80\x80\x80", std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      // Overlong forms: the lead byte is refused, each continuation byte stands alone.
      {"\xC0\xAF", std::string(R) + std::string(R)},
      {"\xE0\x80\xAF", std::string(R) + std::string(R) + std::string(R)},
      {"\xF0\x8F\xBF\xBF", std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      // A surrogate and a value past U+10FFFF.
      {"\xED\xA0\x80", std::string(R) + std::string(R) + std::string(R)},
      {"\xF4\x90\x80\x80", std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      // Truncated sequences are one fault each, and the byte that broke one is read again.
      {"\xE2\x82", std::string(R)},
      {"\xF0\x9F\x98", std::string(R)},
      {"\xE2\x82x", std::string(R) + "x"},
      {"\xE2\x82\xC3\xA9", std::string(R) + "\xC3\xA9"},
      {"\xF0\x9F\xE2\x82\xAC", std::string(R) + "\xE2\x82\xAC"},
  };
  return all;
}

TEST(Utf8, ChecksAndRepairsAsABrowserDecoderDoes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(replaceInvalid(c.input), c.repaired);
    EXPECT_EQ(isValid(c.input), c.repaired == c.input);
    EXPECT_EQ(decode(c.input).has_value(), c.repaired == c.input);
  }
}

// Reading code point by code point gives the repaired text, and strict decoding agrees with it
// wherever the text is well-formed.
TEST(Utf8, ReadsCodePointsTheWayItRepairs) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    std::u32string read;
    for (std::size_t at = 0; at < c.input.size();) read.push_back(nextOrReplacement(c.input, at));
    EXPECT_EQ(encode(read), c.repaired);
    if (const auto decoded = decode(c.input)) {
      EXPECT_EQ(*decoded, read);
    }
  }
  std::size_t at = 0;
  EXPECT_EQ(nextOrReplacement("\xF0\x9F\x98\x80!", at), U'\U0001F600');
  EXPECT_EQ(at, 4u);
}

TEST(Utf8, EncodesEveryLength) {
  EXPECT_EQ(encode(U"A\u00E9\u20AC\U0001F600\U0010FFFF"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(decode("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u32string(U"A\u00E9\u20AC\U0001F600"));
}

TEST(Utf8, ConvertsToAndFromUtf16) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  // Pairs that convert both ways: every UTF-8 length, and a supplementary character as a
  // surrogate pair.
  const Case both[] = {
      {u"", ""},
      {u"C:\\Users\\A\u00E9\u20AC\\x.exe", "C:\\Users\\A\xC3\xA9\xE2\x82\xAC\\x.exe"},
      {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : both) {
    EXPECT_EQ(fromUtf16(c.utf16), c.utf8);
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
  }
  // Lone surrogates (a Windows file name may hold one), at the end, reversed or alone.
  EXPECT_EQ(fromUtf16(std::u16string{u'a', char16_t(0xD83D)}), "a\xEF\xBF\xBD");
  EXPECT_EQ(fromUtf16(std::u16string{char16_t(0xDE00), char16_t(0xD83D), u'b'}),
            "\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  // Ill-formed UTF-8 is repaired as the browser's decoder does.
  EXPECT_EQ(toUtf16("a\xC3(b"), u"a\uFFFD(b");
}

}  // namespace
}  // namespace orvane::utf8
