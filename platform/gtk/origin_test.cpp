/*
 * Checks the address rules with tables of inputs and expected results, needing no window or web
 * view. A failed EXPECT_EQ does not stop its loop, so one run reports every wrong row, labelled
 * with its address.
 */
#include "platform/gtk/origin.hpp"

#include <gtest/gtest.h>

namespace orvane::gtk {
namespace {

// The second row passes only if host case and the explicit default port are normalised. The host
// ending in "evil.example" begins with the terminal's full host name, so it catches a comparison
// by prefix. The last two rows have no origin and must be refused.
TEST(ClipboardOrigin, OnlyTheTerminalAndTheLocalContent) {
  struct Case {
    const char* document;
    const char* start;
    bool allowed;
  };
  const Case cases[] = {
      {"https://terminal.veltrax.com/app/orders?x=1", "https://terminal.veltrax.com/", true},
      {"https://TERMINAL.veltrax.com:443/", "https://terminal.veltrax.com/", true},
      {"https://127.0.0.1:18443/page", "https://127.0.0.1:18443/", true},
      {"orvane://localhost/index.html", "https://terminal.veltrax.com/", true},
      // Same host on another port or scheme is another origin.
      {"https://127.0.0.1:18444/", "https://127.0.0.1:18443/", false},
      {"http://terminal.veltrax.com/", "https://terminal.veltrax.com/", false},
      {"https://evil.veltrax.com/", "https://terminal.veltrax.com/", false},
      {"https://terminal.veltrax.com.evil.example/", "https://terminal.veltrax.com/", false},
      {"orvane://elsewhere/index.html", "https://terminal.veltrax.com/", false},
      {"about:blank", "https://terminal.veltrax.com/", false},
      {"", "https://terminal.veltrax.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayReadClipboard(c.document, c.start), c.allowed) << c.document;
}

// Covers each shape of title: site and page title, site alone, scheme in place of a site, and
// nothing at all. The separator appears only when both halves are present.
TEST(PopupTitle, NamesThePagesSiteBeforeItsTitle) {
  const struct {
    const char* uri;
    const char* title;
    const char* shown;
  } cases[] = {
      {"https://evil.example/login", "Orvane Terminal", "https://evil.example - Orvane Terminal"},
      {"https://127.0.0.1:18443/popup?x=1", "popup page", "https://127.0.0.1:18443 - popup page"},
      {"https://docs.example:443/a", "", "https://docs.example"},
      {"data:text/html,<title>x</title>", "x", "data: - x"},
      {"about:blank", "", "about:"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(popupTitle(c.uri, c.title), c.shown) << c.uri;
}

// The host is replaced whatever it was, while path, query and fragment are kept; a missing path
// becomes "/", also in front of a query.
TEST(LocalRequestUri, RewrittenToTheLocalHost) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"orvane://localhost/index.html", "orvane://localhost/index.html"},
      {"orvane://localhost", "orvane://localhost/"},
      {"orvane://other/a/b?q=1#f", "orvane://localhost/a/b?q=1#f"},
      {"orvane://localhost?q", "orvane://localhost/?q"},
  };
  for (const auto& c : cases) EXPECT_EQ(localRequestUri(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvane::gtk
