/*
 * Checks the encoder against fixed vectors and a bad length, then checks that generated keys have
 * the right shape and that matching accepts nothing but the exact text.
 */
#include "bridge/ipc/invoke_key.hpp"

#include <gtest/gtest.h>

#include <array>

namespace orvane::bridge::ipc {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(bytes).value(), "HelloWorld");
  // The largest block value, 4294967295, is 85 times 50529027, so the last digit is 0; the first
  // is 82, which is '%'.
  const std::array<std::uint8_t, 4> extremes = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85Encode(extremes).value(), "%nSc0");
  EXPECT_EQ(z85Encode(std::span<const std::uint8_t>()).value(), "");
}

TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
  // Five bytes leave a remainder of one, so the encoder returns its error.
  const std::array<std::uint8_t, 5> bytes{};
  EXPECT_FALSE(z85Encode(bytes).has_value());
}

TEST(InvokeKey, GeneratedKeysAreTwentyZ85CharactersAndDiffer) {
  const auto a = InvokeKey::generate();
  const auto b = InvokeKey::generate();
  EXPECT_EQ(a.text().size(), 20u);
  EXPECT_NE(a.text(), b.text());
  const std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  for (char c : a.text()) EXPECT_NE(alphabet.find(c), std::string_view::npos);
}

TEST(InvokeKey, MatchesOnlyTheWholeKey) {
  const auto key = InvokeKey::fromText("abcdefghij0123456789");
  EXPECT_TRUE(key.matches("abcdefghij0123456789"));
  // Covers empty, one character short, one too long, and a change in the first or last position.
  for (std::string_view other :
       {"", "abcdefghij012345678", "abcdefghij01234567890", "bbcdefghij0123456789", "abcdefghij0123456788"})
    EXPECT_FALSE(key.matches(other)) << other;
}

}  // namespace
}  // namespace orvane::bridge::ipc
