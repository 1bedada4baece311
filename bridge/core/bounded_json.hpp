#pragma once
// JSON from outside the program (a page's call, a message) is read only up to a fixed depth
// of nesting. Copying, comparing and writing a JSON value recurses once per level, so a
// value nested a hundred thousand levels deep would exhaust the stack of whichever thread
// handles it; no real payload comes near the limit (a page's own JSON.stringify gives up
// at about ten thousand).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/core/outcome.hpp"

namespace orvane::bridge {

inline constexpr std::size_t kMaxJsonDepth = 1000;

// The deepest nesting of arrays and objects in `text`, counted without parsing it (brackets
// inside strings do not count). Stops counting once past `limit`.
std::size_t jsonNestingDepth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Parses `text` when it nests at most kMaxJsonDepth levels. The error is the JSON reader's
// own text, or ours for a value nested too deeply.
std::expected<Json, std::string> parseBoundedJson(std::string_view text);

}  // namespace orvane::bridge
