/*
 * Percent-encodes and percent-decodes URL text byte by byte. percentEncode passes its input
 * through utf8::replaceInvalid and then lets inEncodeSet decide for each byte, by way of
 * appendPercentEncoded. Decoding is independent of the encode sets.
 */
#include "base/url/detail.hpp"

#include "base/ascii/ascii.hpp"
#include "base/url/url.hpp"
#include "base/utf8/utf8.hpp"

namespace orvane::url {

bool inEncodeSet(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  // Each set extends the one it is built from; fall through the chain from the widest.
  switch (set) {
    case EncodeSet::FormUrlencoded:
      if (c == '!' || (c >= '\'' && c <= ')') || c == '~') return true;
      [[fallthrough]];
    case EncodeSet::Component:
      // The range from '$' to '&' includes '%', so this set and the form set encode existing
      // escapes again, while the narrower sets leave "%20" as it is.
      if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::Userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|') return true;
      [[fallthrough]];
    case EncodeSet::Path:
      if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::C0Control: return false;
  }
  return false;
}

namespace detail {

void appendPercentEncoded(std::string& out, char byte, EncodeSet set) {
  // The table lookups need a value from 0 to 255; a negative char would index outside kHex. Byte
  // 0xC3 becomes "%C3".
  const auto b = static_cast<unsigned char>(byte);
  if (inEncodeSet(b, set)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  } else {
    out.push_back(byte);
  }
}

}  // namespace detail

std::string percentEncode(std::string_view input, EncodeSet set, bool spaceAsPlus) {
  const std::string text = utf8::replaceInvalid(input);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Tested before the set, which would turn the space into "%20".
    if (spaceAsPlus && c == ' ') {
      out.push_back('+');
    } else {
      detail::appendPercentEncoded(out, c, set);
    }
  }
  return out;
}

std::string percentDecode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An incomplete or malformed escape such as "%4" or "%zz" is kept literally. Decoded output is
    // not scanned again, so "%2541" becomes "%41".
    if (input[i] == '%' && i + 2 < input.size() && ascii::isHexDigit(input[i + 1]) && ascii::isHexDigit(input[i + 2])) {
      out.push_back(static_cast<char>(ascii::hexValue(input[i + 1]) * 16 + ascii::hexValue(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace orvane::url
