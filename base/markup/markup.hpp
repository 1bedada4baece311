#pragma once
// Text placed in XML or HTML markup: the toast document, a notification body for a server
// that reads markup, the program's own error pages.

#include <string>
#include <string_view>

namespace orvane::markup {

// Replaces the five markup special characters (" & ' < >) by their entities and copies
// everything else, so the text stays text inside an element or a quoted attribute.
std::string escape(std::string_view text);

}  // namespace orvane::markup
