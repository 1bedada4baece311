#include "base/http/http.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::http {
namespace {

TEST(Headers, NamesCompareWithoutCaseAndSetReplacesEveryEntryOfTheName) {
  Headers headers;
  headers.add("Content-Type", "text/plain");
  headers.add("X-Twice", "one");
  headers.add("x-twice", "two");
  EXPECT_EQ(headers.get("content-type"), "text/plain");
  EXPECT_EQ(headers.get("X-TWICE"), "one");
  EXPECT_EQ(headers.get("Missing"), std::nullopt);
  // Only ASCII letters fold: "K" and the Kelvin sign are different names.
  EXPECT_FALSE(equalsIgnoreCase("K", "\xe2\x84\xaa"));

  headers.set("X-TWICE", "three");
  EXPECT_EQ(headers.entries.size(), 2u);
  EXPECT_EQ(headers.get("x-twice"), "three");
}

TEST(ReasonPhrase, StandardCodesHaveTheirPhraseAndOthersNone) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(404), "Not Found");
  EXPECT_EQ(reasonPhrase(413), "Payload Too Large");
  EXPECT_EQ(reasonPhrase(599), "");
}

TEST(ContentLength, ReadsOnlyPlainUnsignedNumbers) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::uint64_t> value;
  };
  const std::vector<Case> cases{
      {"123", 123},
      {"+5", 5},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {" 5", std::nullopt},
      {"5\t", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseContentLength(c.header), c.value) << c.header.value_or("(absent)");
}

}  // namespace
}  // namespace orvane::http
