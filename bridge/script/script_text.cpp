/*
 * Makes text and JSON fit to stand inside script source. Literals are rebuilt code point by code
 * point, with decoding and encoding left to the utf8 helpers, while JSON that passes validation is
 * copied bytewise with extra escapes. Both paths break up "</" by checking the last character
 * already written.
 */
#include "bridge/script/script_text.hpp"

#include <nlohmann/json.hpp>

#include "base/utf8/utf8.hpp"

namespace orvane::bridge::script {

namespace {

// Four digits only, so `cp` must not exceed 0xFFFF. U+2028 gives the digits 2, 0, 2, 8 from the
// shifts 12, 8, 4, 0.
void appendUnicodeEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::string jsStringLiteral(std::string_view text, Quote quote) {
  const char q = quote == Quote::Double ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out += q;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = utf8::nextOrReplacement(text, i);
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '/':
        // Only the slash after "<" needs it; escaping every slash would bloat URLs.
        out += (!out.empty() && out.back() == '<') ? "\\/" : "/";
        break;
      default:
        if (cp == static_cast<char32_t>(q)) {
          out += '\\';
          // Reached only for the quote in use: it's in single quotes becomes 'it\'s', in double
          // quotes the apostrophe stays bare.
          out += q;
        } else if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
          appendUnicodeEscape(out, cp);
        } else {
          utf8::append(out, cp);
        }
    }
  }
  out += q;
  return out;
}

std::expected<std::string, std::string> jsonForScript(std::string_view jsonText) {
  if (!nlohmann::json::accept(jsonText)) {
    try {
      const auto value = nlohmann::json::parse(jsonText);
      (void)value;
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
    // Keeps refused text from falling through to the copy below, even if the second parse raises
    // nothing.
    return std::unexpected(std::string("invalid JSON text"));
  }
  // Valid JSON has raw U+2028, U+2029 and "<" only inside strings, where the escapes below
  // keep the value unchanged; control characters cannot appear raw at all.
  std::string out;
  out.reserve(jsonText.size());
  for (std::size_t i = 0; i < jsonText.size(); ++i) {
    const char c = jsonText[i];
    if (c == '\xE2' && i + 2 < jsonText.size() && jsonText[i + 1] == '\x80' &&
        (jsonText[i + 2] == '\xA8' || jsonText[i + 2] == '\xA9')) {
      out += jsonText[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the two trailing bytes; the loop's own increment passes the first.
      i += 2;
    } else if (c == '/' && !out.empty() && out.back() == '<') {
      // Input that already holds "<\/" is left alone, because the last character written is then a
      // backslash.
      out += "\\/";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orvane::bridge::script
