#include "base/urlpattern/url_pattern.hpp"

#include <gtest/gtest.h>

namespace orvane::urlpattern {
namespace {

TEST(UrlPatternCreate, ComponentsThatAreNotUtf8AreErrors) {
  for (Component c : {Component::Protocol, Component::Hostname, Component::Pathname, Component::Hash}) {
    Init init;
    init[c] = "a\xFF";
    EXPECT_FALSE(UrlPattern::create(init).has_value()) << componentName(c);
  }
  EXPECT_FALSE(UrlPattern::create("https://a\xFF.com/").has_value());
}

TEST(UrlPatternExec, BytesThatAreNotUtf8AreCanonicalisedBeforeMatching) {
  auto pattern = UrlPattern::create(Init{});
  ASSERT_TRUE(pattern.has_value());
  Init input;
  input.pathname = "/\xFF";
  auto result = pattern->exec(input);
  ASSERT_TRUE(result.has_value());
  // The URL parser percent-encodes the replacement character, so the wildcard matches
  // the canonical text rather than the raw bytes.
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((**result)[Component::Pathname].input, "/%EF%BF%BD");
}

}  // namespace
}  // namespace orvane::urlpattern
