/*
 * Escapes in one pass over the input, so the & of an entity it has just written is never escaped
 * again.
 */
#include "base/markup/markup.hpp"

namespace orvane::markup {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace orvane::markup
