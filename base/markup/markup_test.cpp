/*
 * Checks that control characters and UTF-8 bytes pass unchanged and that an existing entity is
 * escaped once more.
 */
#include "base/markup/markup.hpp"

#include <gtest/gtest.h>

namespace orvane::markup {
namespace {

TEST(Markup, EscapesTheFiveEntitiesAndNothingElse) {
  EXPECT_EQ(escape("\"&'<>\x01\n"), "&quot;&amp;&apos;&lt;&gt;\x01\n");
  EXPECT_EQ(escape("plain ünïcode"), "plain ünïcode");
  EXPECT_EQ(escape("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace orvane::markup
