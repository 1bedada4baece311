/*
 * Turns text and JSON into forms that can be spliced into script. For a literal, the text is
 * decoded one code point at a time and each is written back either escaped or as UTF-8, so
 * ill-formed input bytes never reach the output. JSON is validated first and then copied byte by
 * byte with a few escapes added. The functions keep no state between calls.
 */
#include "bridge/ipc/script_text.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace orvane::bridge::ipc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i` and advances past it. Anything that is not a well-formed
// UTF-8 sequence (overlong forms, surrogates, values above U+10FFFF, truncated sequences)
// consumes one byte and yields U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  // The smallest value that needs this sequence length. C0 AF decodes to 0x2F, below the two-byte
  // minimum of 0x80, so it is refused as overlong; AF is then read alone and refused as well,
  // which gives two U+FFFD.
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // Keeps the reads below inside the text. As one byte is consumed, a final E2 80 yields two
  // replacements, one for each byte.
  if (i + length > s.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Lead bytes F5 to F7 pass the length test above and are caught here, because their values
  // exceed U+10FFFF.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return cp;
}

// Expects a value of at most U+10FFFF, which nextCodePoint guarantees. U+00E9 takes the second
// branch: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUnicodeEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

// Only the chosen quote is escaped; the other kind stays raw. The slash case looks at the last
// character written, which works because "<" is itself copied unescaped.
std::string jsStringLiteral(std::string_view text, Quote quote) {
  const char q = quote == Quote::Double ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out += q;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = nextCodePoint(text, i);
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
          out += q;
        } else if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
          appendUnicodeEscape(out, cp);
        } else {
          appendUtf8(out, cp);
        }
    }
  }
  out += q;
  return out;
}

std::expected<std::string, std::string> jsonForScript(std::string_view jsonText) {
  // The check gives only yes or no, so refused text is parsed a second time to obtain the parser's
  // message.
  if (!nlohmann::json::accept(jsonText)) {
    try {
      const auto value = nlohmann::json::parse(jsonText);
      (void)value;
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
    return std::unexpected(std::string("invalid JSON text"));
  }
  // Valid JSON has raw U+2028, U+2029 and "<" only inside strings, where the escapes below
  // keep the value unchanged; control characters cannot appear raw at all.
  std::string out;
  out.reserve(jsonText.size());
  for (std::size_t i = 0; i < jsonText.size(); ++i) {
    const char c = jsonText[i];
    // These three bytes are the UTF-8 form of U+2028 or U+2029. Matching bytes is enough, since E2
    // can only start a character in valid UTF-8. The bound on `i` covers both look-ahead reads.
    if (c == '\xE2' && i + 2 < jsonText.size() && jsonText[i + 1] == '\x80' &&
        (jsonText[i + 2] == '\xA8' || jsonText[i + 2] == '\xA9')) {
      out += jsonText[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == '/' && !out.empty() && out.back() == '<') {
      out += "\\/";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orvane::bridge::ipc
