#pragma once
// Answers the web view's requests for the program's local origin from an asset table.

#include <span>
#include <string>
#include <string_view>

#include "base/http/http.hpp"
#include "host/assets/assets.hpp"

namespace orvane::assets {

// The web view layer hands every request for the local origin over with its address
// rewritten to kLocalRequestPrefix followed by the path, whichever address form
// (http://orvane.localhost/ or orvane://localhost/) the page used.
inline constexpr std::string_view kLocalRequestPrefix = "orvane://localhost";

// Serves one request. Every path falls back to "/index.html", so a table that holds it
// always answers 200; otherwise the answer is 500 "asset not found: <name>". Any request
// text is accepted. Only a requester whose origin is one of `readers` (the terminal's and
// the local origin's own) is granted the answer across origins; any other page, a foreign
// frame inside the terminal among them, gets no grant and so cannot read it.
http::Response serveLocal(const AssetTable& table, std::string_view requestUri, std::string_view requestingOrigin,
                          std::span<const std::string> readers);

// Content type sent for an asset key, chosen by its file extension.
std::string_view contentTypeFor(std::string_view key);

// Percent-decodes text and makes the result valid UTF-8: each maximal ill-formed byte
// sequence becomes one U+FFFD, as browsers decode. "%" not followed by two hex digits stays.
std::string percentDecodeLossy(std::string_view text);

}  // namespace orvane::assets
