/*
 * Covers header lookup and replacement, reason phrases, media types and content lengths. The last
 * two are tables in which nullopt marks a value that must be refused.
 */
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
  // With two entries of one name, the one added first wins.
  EXPECT_EQ(headers.get("X-TWICE"), "one");
  EXPECT_EQ(headers.get("Missing"), std::nullopt);

  headers.set("X-TWICE", "three");
  // Three entries become two: both spellings of the repeated name go, one replacement is added,
  // and Content-Type stays.
  EXPECT_EQ(headers.entries.size(), 2u);
  EXPECT_EQ(headers.get("x-twice"), "three");
}

TEST(ReasonPhrase, StandardCodesHaveTheirPhraseAndOthersNone) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(404), "Not Found");
  EXPECT_EQ(reasonPhrase(413), "Payload Too Large");
  // A code outside the table gives an empty view, not a generic phrase.
  EXPECT_EQ(reasonPhrase(599), "");
}

TEST(MediaType, TheEssenceIsLowerCasedAndParametersMustBeWellFormed) {
  struct Case {
    std::string value;
    std::optional<std::string> essence;
  };
  // The third row hides a semicolon and an escaped quote inside a quoted value; splitting at every
  // semicolon would refuse it. White space is allowed around the separators of parameters, but not
  // inside the essence, as "a /b" and "a/b c" show.
  const std::vector<Case> cases{
      {"application/json", "application/json"},
      {" Application/JSON ; charset=UTF-8", "application/json"},
      {"text/plain; a=b; c=\"d;e\\\"f\"", "text/plain"},
      {"text/plain;", "text/plain"},
      {"json", std::nullopt},
      {"a/b; c", std::nullopt},
      {"a/b; c=\"unterminated", std::nullopt},
      {"a /b", std::nullopt},
      {"a/b c", std::nullopt},
      {"/b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mediaTypeEssence(c.value), c.essence) << c.value;
}

TEST(ContentLength, ReadsOnlyPlainUnsignedNumbers) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::uint64_t> value;
  };
  // The two 20-digit rows are the largest 64-bit value and the one after it. The last row is an
  // absent header, which gives the same result as an unreadable one.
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
  // value_or labels the absent row, which has no text to print.
  for (const auto& c : cases) EXPECT_EQ(parseContentLength(c.header), c.value) << c.header.value_or("(absent)");
}

}  // namespace
}  // namespace orvane::http
