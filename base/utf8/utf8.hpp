#pragma once

// UTF-8 for the whole program: checking it, repairing it the way a browser's decoder does, and
// converting to and from code points for code that works on them (URL patterns, label
// wildcards, script text).
//
// Well-formed means: no overlong forms, no surrogates, nothing past U+10FFFF and no truncated
// sequence. Repair replaces each maximal ill-formed subsequence with one U+FFFD, as the WHATWG
// Encoding Standard's UTF-8 decoder does, so a text repaired here reads the same as it would in
// the page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::utf8 {

bool isValid(std::string_view text);

// `text` with every ill-formed subsequence replaced by U+FFFD; well-formed text is returned
// unchanged.
std::string replaceInvalid(std::string_view text);

// The code point at `at` (which must be inside `text`), moving `at` past it. An ill-formed
// subsequence yields U+FFFD and is passed over whole, exactly as replaceInvalid replaces it.
char32_t nextOrReplacement(std::string_view text, std::size_t& at);

// Strict decoding: nothing for text that is not well-formed.
std::optional<std::u32string> decode(std::string_view text);

void append(std::string& out, char32_t cp);
std::string encode(std::u32string_view text);

// UTF-16 as Windows speaks it (paths, environment, window texts). A lone surrogate, which
// Windows names may hold, becomes U+FFFD; ill-formed UTF-8 is repaired as above.
std::string fromUtf16(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

}  // namespace orvane::utf8
