#pragma once
// The program's own page for a page that cannot be shown, or not yet: what went wrong, or what
// the program waits for, in plain words, and a button that tries the address again. It has
// the product's look, light or dark as the desktop prefers.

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
  // When set, the page says since when the program waits: this many seconds ago.
  std::optional<int> waitingForSeconds;
};

// A complete HTML document. Nothing of `page` can end up as markup or script: every text is
// escaped, the address reaches the script as a JSON string.
std::string renderErrorPage(const ErrorPage& page);

}  // namespace orvane::gtk
