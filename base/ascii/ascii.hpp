#pragma once
// ASCII character classes and comparisons as protocols define them (HTTP tokens, URL hex
// digits, case folding of A-Z only), for every module that reads protocol text. Nothing
// here depends on the locale.

#include <string_view>

namespace orvane::ascii {

constexpr bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAlphanumeric(char32_t c) { return isDigit(c) || isAlpha(c); }
constexpr bool isHexDigit(char32_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a hex digit, or -1 for any other character.
constexpr int hexValue(char32_t c) {
  if (isDigit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A-Z to a-z; every other byte, UTF-8 ones included, stays as it is.
constexpr char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Equal when only the case of A-Z differs.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// An HTTP token character (RFC 9110 "tchar"), and a non-empty run of them.
constexpr bool isTokenChar(char c) {
  return isAlphanumeric(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool isToken(std::string_view text);

// `text` without the leading and trailing characters that are in `characters` (by default
// HTTP's optional white space: space and tab).
std::string_view trim(std::string_view text, std::string_view characters = " \t");

}  // namespace orvane::ascii
