#pragma once

// Strict UTF-8 to UTF-32 and back, for code that works on code points (URL patterns, label
// wildcards) and converts at its edges.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::utf8 {

// Strict decoding: overlong forms, surrogates and truncated sequences fail.
std::optional<std::u32string> decode(std::string_view utf8);
void append(std::string& out, char32_t cp);
std::string encode(std::u32string_view text);

}  // namespace orvane::utf8
