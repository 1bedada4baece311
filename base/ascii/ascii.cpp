/*
 * Compares, checks and trims protocol text byte by byte; what trim returns is a view into its
 * argument, so that text must outlive the result.
 */
#include "base/ascii/ascii.hpp"

#include <algorithm>

namespace orvane::ascii {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Equal sizes are required first, because this form of std::equal reads as many characters from
  // b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

bool isToken(std::string_view text) { return !text.empty() && std::ranges::all_of(text, isTokenChar); }

std::string_view trim(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  // Empty text, or text made only of the given characters, ends here, so the subtraction below has
  // two real positions.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace orvane::ascii
