#pragma once
// The program's own page for a page that cannot be shown: what went wrong, in plain words,
// and a button that tries the address again.

#include <optional>
#include <string>
#include <vector>

namespace orvane::gtk {

struct ErrorPage {
  // Heading and document title.
  std::string title;
  // The address that could not be shown; shown as text, and what "Try again" loads.
  std::string address;
  // Plain text, one paragraph each.
  std::vector<std::string> paragraphs;
  // When set, the page says when the program tries again by itself: this many seconds on.
  std::optional<int> retryInSeconds;
};

// A complete HTML document. Nothing of `page` can end up as markup or script: every text is
// escaped, the address reaches the script as a JSON string.
std::string renderErrorPage(const ErrorPage& page);

}  // namespace orvane::gtk
