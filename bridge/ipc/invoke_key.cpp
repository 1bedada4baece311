/*
 * Encodes bytes as Z85 text and builds and checks the invoke key on top of that. Key generation
 * feeds random bytes through the encoder, and matching compares the stored text with a candidate
 * byte by byte.
 */
#include "bridge/ipc/invoke_key.hpp"

#include <array>

#include "base/random/random.hpp"

namespace orvane::bridge::ipc {

namespace {
constexpr char kZ85Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::expected<std::string, std::string> z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::unexpected(std::string("Z85 input length must be a multiple of 4"));
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Each byte is widened before shifting; otherwise it would promote to signed int, and 0x80 or
    // more shifted by 24 would not fit.
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char block[5];
    // Remainders come out lowest digit first, so the block fills from the back.
    for (int k = 4; k >= 0; --k) {
      block[k] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

InvokeKey InvokeKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  random::fillRandomBytes(bytes, "the invoke key");
  // Dereferencing is sound because 16 is a multiple of 4.
  return InvokeKey(*z85Encode(bytes));
}

bool InvokeKey::matches(std::string_view candidate) const {
  const std::size_t n = text_.size() > candidate.size() ? text_.size() : candidate.size();
  // Later ORs cannot clear this 1, so a key followed by a NUL byte still fails.
  unsigned char difference = text_.size() == candidate.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
    const unsigned char b = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
    difference |= static_cast<unsigned char>(a ^ b);
  }
  return difference == 0;
}

}  // namespace orvane::bridge::ipc
