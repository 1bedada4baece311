/*
 * Parses JSON text only after a scan of its brackets shows that the nesting stays within the
 * allowed depth, so deeper input is turned away before the parser sees it.
 */
#include "bridge/core/bounded_json.hpp"
#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace orvane::bridge {

std::size_t jsonNestingDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          // Stops at the first level past the limit: with a limit of 2, three opening brackets
          // return 3.
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        // A closing bracket too many is the parser's to report.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

std::expected<Json, std::string> parseBoundedJson(std::string_view text) {
  if (jsonNestingDepth(text) > kMaxJsonDepth)
    return std::unexpected(fmt::format("JSON value nested deeper than {} levels", kMaxJsonDepth));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace orvane::bridge
