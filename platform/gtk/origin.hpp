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

// Whether the top document at `documentUri` may read the clipboard without a prompt: only
// the terminal (the origin of `startUrl`) and the program's own local content may.
bool mayReadClipboard(std::string_view documentUri, std::string_view startUrl);

// The address handed to the local-content handler: "orvane://localhost" followed by the
// path, query and fragment of `uri`, whatever host the page used.
std::string localRequestUri(std::string_view uri);

}  // namespace orvane::gtk
