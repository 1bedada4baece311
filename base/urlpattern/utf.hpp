#pragma once

// UTF-8 helpers shared by the URL pattern sources. URL patterns are specified over code
// points, so the tokenizer and parsers work on UTF-32 and convert at their edges.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::urlpattern::utf {

// Strict decoding: overlong forms, surrogates and truncated sequences fail.
std::optional<std::u32string> decode(std::string_view utf8);
void append(std::string& out, char32_t cp);
std::string encode(std::u32string_view text);

}  // namespace orvane::urlpattern::utf
