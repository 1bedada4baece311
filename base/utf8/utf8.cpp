/*
 * Validates, repairs and converts UTF-8. The readers of UTF-8 step through the text with
 * sequenceLength, whose sign tells a well-formed sequence from a faulty one and whose size tells
 * how far to move, so they agree on where each fault ends. codePointOf then turns a checked
 * sequence into a number, and append is the single place where code points become bytes. The
 * result of sequenceLength is never zero, so those loops always advance.
 */
#include "base/utf8/utf8.hpp"

#include <cstdint>

namespace orvane::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at `at`, or the negated length of its maximal ill-formed
// subpart (at least one byte): the lead byte and the continuation bytes that still fitted.
long sequenceLength(std::string_view text, std::size_t at) {
  // Plain char may be signed, so bytes are converted before they are compared with values from
  // 0x80 up.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The allowed range for the next byte. Only the second byte is ever narrowed, depending on the
  // lead.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong forms
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong forms
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot start a sequence and are one
    // fault each.
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return -static_cast<long>(k);
    const std::uint8_t next = byte(k);
    // The byte that did not fit is left out of the count, so it is read again as a possible lead:
    // E2 82 78 gives -2, then "x" on its own.
    if (next < low || next > high) return -static_cast<long>(k);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<long>(length);
}

// The code point of a well-formed sequence.
char32_t codePointOf(std::string_view sequence) {
  const auto lead = static_cast<std::uint8_t>(sequence[0]);
  if (sequence.size() == 1) return lead;
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
  char32_t cp = lead & (0x7F >> sequence.size());
  for (std::size_t k = 1; k < sequence.size(); ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(sequence[k]) & 0x3F);
  return cp;
}

}  // namespace

bool isValid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const long length = sequenceLength(text, at);
    if (length < 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

std::string replaceInvalid(std::string_view text) {
  std::string out;
  // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const long length = sequenceLength(text, at);
    if (length > 0) {
      out.append(text.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      append(out, kReplacement);
      at += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

// The lead byte is read without a bounds check, so callers must test that at is below the size
// first.
char32_t nextOrReplacement(std::string_view text, std::size_t& at) {
  const long length = sequenceLength(text, at);
  if (length < 0) {
    at += static_cast<std::size_t>(-length);
    return kReplacement;
  }
  const char32_t cp = codePointOf(text.substr(at, static_cast<std::size_t>(length)));
  at += static_cast<std::size_t>(length);
  return cp;
}

std::optional<std::u32string> decode(std::string_view text) {
  std::u32string out;
  // There are never more code points than bytes, so this is enough room.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const long length = sequenceLength(text, at);
    if (length < 0) return std::nullopt;
    out.push_back(codePointOf(text.substr(at, static_cast<std::size_t>(length))));
    at += static_cast<std::size_t>(length);
  }
  return out;
}

// Expects a Unicode scalar value. A surrogate would come out as three bytes that isValid rejects,
// which is why fromUtf16 replaces lone ones first.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append(out, cp);
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment then skips the low
      // half.
      append(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      // Only this one unit is replaced; the following unit is examined on its own.
      append(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = nextOrReplacement(text, at);
    if (cp >= 0x10000) {
      // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose top bits 0x3D give D83D and low
      // ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace orvane::utf8
