#include <gtest/gtest.h>

#include <random>

#include "base/winargs/winargs.hpp"

namespace orvane::winargs {
namespace {

TEST(Quote, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"b c", R"("b c")"},
      {"tab\there", "\"tab\there\""},
      {R"(C:\My Files\a.txt)", R"("C:\My Files\a.txt")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\b)", R"(a\\b)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote(in), out) << in;
  EXPECT_EQ(quote("a/b"), "a/b");
  // A caller's own set: "/" forces quotes, a double quote alone does not but is still escaped.
  EXPECT_EQ(quote("a/b", " \t/"), R"("a/b")");
  EXPECT_EQ(quote(R"(say "hi")", " \t/"), R"("say \"hi\"")");
  EXPECT_EQ(quote(R"(a\"b\)", " \t/"), R"(a\\\"b\)");
}

TEST(Split, RoundTripsQuotedArguments) {
  std::mt19937 rng(20261215);
  const std::string alphabet = std::string("ab \t\"\\/") + "\xc3\xa9";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> args(rng() % 5);
    for (auto& a : args) {
      std::size_t len = rng() % 8;
      for (std::size_t i = 0; i < len; ++i) a += alphabet[rng() % alphabet.size()];
    }
    EXPECT_EQ(split(join(args, " \t/")), args) << join(args, " \t/");
    EXPECT_EQ(split(join(args)), args) << join(args);
  }
}

// The splitter judges the quoting in the tests (here and the updater's), so it must first agree
// with the documented Windows parsing.
TEST(Split, MatchesTheDocumentedExamples) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"("a b c" d e)", {"a b c", "d", "e"}},
      {R"("ab\"c" "\\" d)", {R"(ab"c)", R"(\)", "d"}},
      {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {R"(a"b"" c d)", {R"(ab" c d)"}},
      {R"(a "b c" d\\"e f" g\"h)", {"a", "b c", R"(d\e f)", R"(g"h)"}},
      {" \t ", {}},
      {R"("" x "")", {"", "x", ""}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(split(text), expected) << text;
}

}  // namespace
}  // namespace orvane::winargs
