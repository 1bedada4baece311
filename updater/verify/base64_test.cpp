/*
 * Runs the strict base64 decoder in two ways: a table of short inputs with the exact bytes or
 * refusal text each must give, and a round trip through libsodium's encoder. The table fixes the
 * wording and the order of the decoder's checks, while the round trip guards against refusing
 * canonical text.
 */
#include "updater/verify/base64.hpp"

#include <random>

#include <gtest/gtest.h>
#include <sodium.h>

namespace orvane::updater {
namespace {

struct DecodeCase {
  const char* input;
  // Compared as a C string, so an expected value cannot hold a zero byte.
  const char* decoded;  // nullptr when the input must be refused
  const char* message;

  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }
};

class CanonicalBase64Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CanonicalBase64Test, DecodesOrNamesTheFault) {
  const DecodeCase& c = GetParam();
  const auto result = decodeCanonicalBase64(c.input);
  if (c.decoded != nullptr) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(std::string(result->begin(), result->end()), c.decoded);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
}

// Where an input breaks two rules, the expected text shows which check comes first: "QUJDR===" has
// five data symbols, 5 % 4 = 1, so the length is reported before the surplus padding. In "QR=="
// the R stands for 17, binary 010001, and its low four bits belong to no byte, hence symbol 82 at
// offset 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanonicalBase64Test,
    ::testing::Values(DecodeCase{"", "", nullptr}, DecodeCase{"QQ==", "A", nullptr}, DecodeCase{"QUI=", "AB", nullptr},
                      DecodeCase{"QUJD", "ABC", nullptr}, DecodeCase{"P/+/", "?\xff\xbf", nullptr},
                      DecodeCase{"QUJD#Q==", nullptr, "Invalid symbol 35, offset 4."},
                      DecodeCase{"QUJD Q==", nullptr, "Invalid symbol 32, offset 4."},
                      DecodeCase{"QQ==\n", nullptr, "Invalid symbol 10, offset 4."},
                      DecodeCase{"-_8=", nullptr, "Invalid symbol 45, offset 0."},
                      DecodeCase{"QQ", nullptr, "Invalid padding"}, DecodeCase{"QQ=", nullptr, "Invalid padding"},
                      DecodeCase{"QQ===", nullptr, "Invalid padding"},
                      DecodeCase{"QUJD====", nullptr, "Invalid padding"},
                      DecodeCase{"QQ==QQ==", nullptr, "Invalid padding"}, DecodeCase{"=", nullptr, "Invalid padding"},
                      DecodeCase{"Q", nullptr, "Invalid input length."},
                      DecodeCase{"QUJDR===", nullptr, "Invalid input length."},
                      DecodeCase{"QR==", nullptr, "Invalid last symbol 82, offset 1."},
                      DecodeCase{"QUJ=", nullptr, "Invalid last symbol 74, offset 2."},
                      DecodeCase{"QUJDRB==", nullptr, "Invalid last symbol 66, offset 5."}));

// Whatever libsodium's encoder produces must come back unchanged: a strict decoder that
// refused canonical text would lock out valid keys.
TEST(CanonicalBase64, ReadsBackEveryCanonicalEncoding) {
  // A fixed seed keeps a failing input repeatable.
  std::mt19937 random(7);
  // Lengths 0 to 69 cover every remainder modulo 3, and so each amount of padding.
  for (std::size_t length = 0; length < 70; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing NUL, which the decoder would refuse as symbol 0.
    text.resize(text.size() - 1);
    const auto decoded = decodeCanonicalBase64(text);
    ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

}  // namespace
}  // namespace orvane::updater
