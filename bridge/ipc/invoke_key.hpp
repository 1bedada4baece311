#pragma once
// The secret that proves a call came from a document into which the host injected its
// scripts. It is drawn once per process, baked into the transport script and sent back
// with every call.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvane::bridge::ipc {

// Z85 (ZeroMQ RFC 32): 4 bytes become 5 characters. The input length must be a multiple of
// four; anything else is refused rather than padded, as the RFC requires.
std::expected<std::string, std::string> z85Encode(std::span<const std::uint8_t> bytes);

class InvokeKey {
 public:
  // 16 bytes from the operating system's cryptographic random source, Z85-encoded to 20
  // characters.
  static InvokeKey generate();
  // A fixed key, for tests and for hosts that share one key between bridges.
  static InvokeKey fromText(std::string text) { return InvokeKey(std::move(text)); }

  const std::string& text() const { return text_; }

  // Compares in time that depends only on the lengths, so the page cannot learn the key
  // a character at a time by timing refusals.
  bool matches(std::string_view candidate) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace orvane::bridge::ipc
