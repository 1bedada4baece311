#include "updater/verify/base64.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <sodium.h>

#include "updater/verify/messages.hpp"

namespace orvane::updater {
namespace {

int symbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decodeCanonicalBase64(std::string_view text) {
  // libsodium decodes correctly but only says "failed"; the checks below run first so that
  // every refusal carries a useful message, and libsodium then does the actual decoding.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' && symbolValue(text[i]) < 0) {
      return std::unexpected(fmt::format(verify_text::kInvalidSymbol, static_cast<unsigned char>(text[i]), i));
    }
  }

  const std::size_t dataLength = std::min(text.find('='), text.size());
  for (std::size_t i = dataLength; i < text.size(); ++i) {
    if (text[i] != '=') return std::unexpected(std::string(verify_text::kInvalidPadding));
  }

  const std::size_t remainder = dataLength % 4;
  if (remainder == 1) return std::unexpected(std::string(verify_text::kInvalidLength));
  const std::size_t expectedPadding = remainder == 0 ? 0 : 4 - remainder;
  if (text.size() - dataLength != expectedPadding) {
    return std::unexpected(std::string(verify_text::kInvalidPadding));
  }

  // A final group of two or three symbols carries 4 or 2 bits that belong to no byte; a
  // canonical encoder leaves them zero, and accepting other values would let several texts
  // stand for the same bytes.
  if (remainder != 0) {
    const std::size_t lastOffset = dataLength - 1;
    const int unusedBits = remainder == 2 ? 0x0F : 0x03;
    if ((symbolValue(text[lastOffset]) & unusedBits) != 0) {
      return std::unexpected(
          fmt::format(verify_text::kInvalidLastSymbol, static_cast<unsigned char>(text[lastOffset]), lastOffset));
    }
  }

  std::vector<std::uint8_t> bytes(dataLength / 4 * 3 + 3);
  std::size_t decodedLength = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decodedLength, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    // The checks above admit only input that libsodium accepts; this is a last guard.
    return std::unexpected(std::string(verify_text::kInvalidLength));
  }
  bytes.resize(decodedLength);
  return bytes;
}

}  // namespace orvane::updater
