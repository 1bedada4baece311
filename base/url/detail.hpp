#pragma once

// Helpers shared by the URL library's own sources; not part of its public interface.

#include "base/url/url.hpp"

#include <string>
#include <string_view>

namespace orvane::url::detail {

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiAlphanumeric(char c) { return isAsciiDigit(c) || isAsciiAlpha(c); }
inline bool isAsciiHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Appends the byte to out, percent-encoded when the set contains it. Bytes of multi-byte UTF-8
// sequences are always encoded, which is the same as encoding the code point they form.
void appendPercentEncoded(std::string& out, char byte, EncodeSet set);

}  // namespace orvane::url::detail
