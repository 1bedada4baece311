/*
 * Runs parseUnsigned over a table of texts, once refusing and once accepting a leading plus, and
 * then checks the limits of other widths. Refusal is expected as nullopt, which keeps it apart
 * from a parsed zero.
 */
#include "base/decimal/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::decimal {
namespace {

TEST(ParseUnsigned, ReadsDigitsOnlyAndWithinTheType) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> refusingPlus;
    std::optional<std::uint32_t> acceptingPlus;
  };
  // Only rows starting with '+' can differ between the columns: "+5" reads as 5 once the plus is
  // dropped, while "+" leaves no digits and "++5" still has a sign.
  const Case cases[] = {
      {"0", 0, 0},
      {"007", 7, 7},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"+5", std::nullopt, 5},
      {"+", std::nullopt, std::nullopt},
      {"++5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"-0", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"5\t", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"\xd9\xa1", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const Case& c : cases) {
    // Names the text in a failure message, since both expectations run for every row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseUnsigned<std::uint32_t>(c.text), c.refusingPlus);
    EXPECT_EQ(parseUnsigned<std::uint32_t>(c.text, Plus::Accepted), c.acceptingPlus);
  }
}

// Each pair is the type's largest value and the next number, which must be refused and not wrap
// round to 0.
TEST(ParseUnsigned, TakesTheRangeOfEachType) {
  EXPECT_EQ(parseUnsigned<std::uint16_t>("65535"), 65535u);
  EXPECT_EQ(parseUnsigned<std::uint16_t>("65536"), std::nullopt);
  EXPECT_EQ(parseUnsigned<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parseUnsigned<std::uint64_t>("18446744073709551616"), std::nullopt);
}

}  // namespace
}  // namespace orvane::decimal
