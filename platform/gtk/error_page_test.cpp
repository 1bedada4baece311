/*
 * Renders error pages and searches the returned HTML as plain text, so neither a display nor a web
 * view is needed. One test puts the same markup-laden text into the title, the address and a
 * paragraph and checks how each comes out. The other changes a single page description step by
 * step and looks for the line about the next attempt or the wait.
 */
#include "platform/gtk/error_page.hpp"

#include <gtest/gtest.h>

namespace orvane::gtk {
namespace {

TEST(ErrorPage, NoTextCanBreakOutOfThePage) {
  // Holds script tags, quotes and an ampersand, which HTML escaping and JSON quoting treat
  // differently.
  const std::string hostile = "</script><script>alert(1)</script>?a=\"b\"&c";
  const std::string page = renderErrorPage({.title = "<title>" + hostile,
                                            .address = "https://t.example/" + hostile,
                                            .paragraphs = {"<b>" + hostile},
                                            .retryInSeconds = 4,
                                            .waitingForSeconds = {}});
  // One script element only, the page's own, and every text shown as text.
  EXPECT_EQ(page.find("</script>"), page.rfind("</script>"));
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  const std::string shown = "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;?a=&quot;b&quot;&amp;c";
  EXPECT_NE(page.find("<title>&lt;title&gt;" + shown + "</title>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"address\">https://t.example/" + shown + "</p>"), std::string::npos);
  EXPECT_NE(page.find("<p>&lt;b&gt;" + shown + "</p>"), std::string::npos);
  EXPECT_NE(
      page.find(R"(location.assign("https://t.example/\u003c/script>\u003cscript>alert(1)\u003c/script>?a=\"b\"&c"))"),
      std::string::npos);
  EXPECT_NE(page.find("<button id=\"retry\" autofocus>Try again</button>"), std::string::npos);
}

TEST(ErrorPage, NamesTheNextAttemptOrTheWaitOnlyWhenThereIsOne) {
  ErrorPage planned{.title = "Offline",
                    .address = "https://t.example/",
                    .paragraphs = {},
                    .retryInSeconds = 8,
                    .waitingForSeconds = {}};
  EXPECT_NE(renderErrorPage(planned).find("new Date(Date.now() + 8 * 1000)"), std::string::npos);
  EXPECT_EQ(renderErrorPage(planned).find("Waiting since"), std::string::npos);
  // renderErrorPage looks at retryInSeconds first, so it must be empty before the wait set below
  // can show.
  planned.retryInSeconds.reset();
  EXPECT_EQ(renderErrorPage(planned).find("Next attempt"), std::string::npos);
  planned.waitingForSeconds = 3;
  EXPECT_NE(renderErrorPage(planned).find("new Date(Date.now() - 3 * 1000)"), std::string::npos);
  EXPECT_NE(renderErrorPage(planned).find("Waiting since"), std::string::npos);
}

}  // namespace
}  // namespace orvane::gtk
