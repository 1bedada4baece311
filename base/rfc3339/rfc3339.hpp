#pragma once
// Internet date-times (RFC 3339 "date-time"): a parser, and a writer with one canonical
// output form.
//
// Choices made here:
// - The date and time parts may be separated by "T", "t" or a space, and a zero offset may
//   be written "Z", "z", "+00:00" or "-00:00". The writer always uses "T" and "Z".
// - Fractional seconds of any length are accepted; digits after the ninth are dropped,
//   because the value is kept to the nanosecond.
// - Leap seconds (second 60) are rejected: the value counts seconds without leap seconds,
//   like the operating system's clock, so a leap second could not be kept or written back.
// - The writer keeps the offset as it was given and writes the local time at that offset,
//   so every parsed value is written back as the same instant in the same form. Fractional
//   digits appear only when the nanoseconds are not zero, with trailing zeros removed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::rfc3339 {

struct ParseError {
  std::string message;

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

struct FormatError {
  std::string message;

  friend bool operator==(const FormatError&, const FormatError&) = default;
};

struct DateTime {
  // Seconds since 1970-01-01T00:00:00Z, leap seconds not counted.
  std::int64_t unixSeconds = 0;
  // 0 to 999'999'999.
  std::uint32_t nanoseconds = 0;
  // Offset of the written local time from UTC, east positive, within ±23:59.
  std::int32_t offsetMinutes = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

std::expected<DateTime, ParseError> parse(std::string_view text);

// Fails when the local date lies outside the years 0000 to 9999, when the nanoseconds are
// out of range or when the offset is 24 hours or more, since none of these can be written.
std::expected<std::string, FormatError> format(const DateTime& value);

}  // namespace orvane::rfc3339
