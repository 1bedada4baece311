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
  EXPECT_EQ(quote("a/b", "/"), R"("a/b")");
  EXPECT_EQ(quote("a/b"), "a/b");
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
    EXPECT_EQ(split(join(args, "/")), args) << join(args, "/");
    EXPECT_EQ(split(join(args)), args) << join(args);
  }
}

TEST(Split, UsualRules) {
  EXPECT_EQ(split(R"(a "b c" d\\"e f" g\"h)"), (std::vector<std::string>{"a", "b c", R"(d\e f)", R"(g"h)"}));
  EXPECT_EQ(split(R"("" x)"), (std::vector<std::string>{"", "x"}));
  EXPECT_TRUE(split("   ").empty());
}

}  // namespace
}  // namespace orvane::winargs
