#pragma once
// Unsigned decimal numbers as protocols write them: ASCII digits only (leading zeros allowed),
// no space, no sign unless the caller admits a leading "+", and a value that fits the type.
// Anything else reads as no number.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace orvane::decimal {

enum class Plus { Refused, Accepted };

template <std::unsigned_integral T>
std::optional<T> parseUnsigned(std::string_view text, Plus plus = Plus::Refused) {
  if (plus == Plus::Accepted && text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes neither a sign nor white space for an unsigned type, and says when the
  // value does not fit.
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace orvane::decimal
