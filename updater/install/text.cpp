/*
 * Walks text one UTF-8 sequence at a time, either to replace the ill-formed parts or to report
 * whether there are any. Both public functions rest on sequenceLength, whose sign tells good from
 * bad and whose size tells how far to move; it is never zero, so the loops always advance.
 */
#include "updater/install/text.hpp"

#include <cstdint>

namespace orvane::updater::install_detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or the negated length of its maximal ill-formed
// prefix (at least one byte).
long sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds hold for the second byte alone and return to 80..BF after it. The narrowed ones
  // exclude overlong forms (after E0 and F0), surrogates (after ED) and values above U+10FFFF
  // (after F4).
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return -static_cast<long>(k);
    const std::uint8_t next = byte(k);
    // The offending byte is not counted, so scanning resumes on it: E2 82 41 gives -2, one
    // replacement, and then a plain `A`.
    if (next < low || next > high) return -static_cast<long>(k);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<long>(length);
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const long length = sequenceLength(text, at);
    if (length > 0) {
      result.append(text.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      result.append(kReplacement);
      at += static_cast<std::size_t>(-length);
    }
  }
  return result;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const long length = sequenceLength(text, at);
    if (length < 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace orvane::updater::install_detail
