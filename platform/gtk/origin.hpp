#pragma once
// Address rules of the GTK web view that need no window: origin comparison for the
// clipboard permission, and the rewriting of local-content addresses.

#include <string>
#include <string_view>

namespace orvane::gtk {

// Origin of the local content as the page sees it in this backend.
inline constexpr std::string_view kLocalOrigin = "orvane://localhost";

// "scheme://host[:port]" of `uri` with the default port left out, or "null" when the
// address has no such origin.
std::string originOf(std::string_view uri);

// The title of a window that a page opened: the site of its page first, where neither a
// long title nor a page posing as another can push it out of sight, then the page's title.
// A page with no site of its own shows its address's scheme ("data:", "about:").
std::string popupTitle(std::string_view uri, std::string_view pageTitle);

// Whether the top document at `documentUri` may read the clipboard without a prompt: only
// the terminal (the origin of `startUrl`) and the program's own local content may.
bool mayReadClipboard(std::string_view documentUri, std::string_view startUrl);

// The address handed to the local-content handler: "orvane://localhost" followed by the
// path, query and fragment of `uri`, whatever host the page used.
std::string localRequestUri(std::string_view uri);

}  // namespace orvane::gtk
