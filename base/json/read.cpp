/*
 * Reads single JSON values into C++ types and words the failures. The readers check the kind of
 * value before taking it out, so a mismatch is returned as text instead of thrown by the JSON
 * library. Messages are built in layers: describe names the value found, the invalid functions add
 * what was expected, and forMember appends where it stood. Nothing is kept between calls.
 */
#include "base/json/read.hpp"

#include <fmt/format.h>

namespace orvane::json_read {

namespace {

// Strings built in code may hold bytes that are not UTF-8; they are replaced so that the
// message itself stays valid text.
std::string dumpSafely(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string quotedList(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", name);
  return out;
}

}  // namespace

// Scalars are shown with their content and containers only by kind, so a large array or object
// does not swell the message. Strings are dumped as JSON, which supplies their quotes and escapes.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", dumpSafely(value));
    case Json::value_t::number_float: return fmt::format("floating point `{}`", dumpSafely(value));
    case Json::value_t::string: return fmt::format("string {}", dumpSafely(value));
    case Json::value_t::array:
    case Json::value_t::binary: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::discarded: break;
  }
  return "value";
}

std::string invalidType(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalidValue(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string invalidLength(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missingField(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicateField(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

// Two names a and b read as "one of `a`, `b`".
std::string oneOf(std::span<const std::string_view> names) { return "one of " + quotedList(names); }

std::string unknownVariant(std::string_view text, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, expected {}", text, oneOf(names));
}

std::string forMember(std::string_view message, std::string_view path) {
  return fmt::format("{} for `{}`", message, path);
}

Result<bool> readBool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalidType(value, kBoolean));
  return value.get<bool>();
}

Result<std::string> readString(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalidType(value, kString));
  return value.get<std::string>();
}

// Integers are accepted too and converted; above 2^53 a double may not hold them exactly.
Result<double> readNumber(const Json& value) {
  if (!value.is_number()) return std::unexpected(invalidType(value, kNumber));
  return value.get<double>();
}

namespace detail {

// Takes low and high as inclusive bounds; high must not be negative, since it is cast to unsigned
// below. A number outside them is an invalid value, while a float, even 5.0, is an invalid type.
Result<std::int64_t> readSigned(const Json& value, std::int64_t low, std::int64_t high, std::string_view name) {
  // This test comes first because is_number_integer is also true for unsigned numbers. Reading one
  // above the signed 64-bit maximum as int64 would turn it negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(high)) return std::unexpected(invalidValue(value, name));
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < low || n > high) return std::unexpected(invalidValue(value, name));
    return n;
  }
  return std::unexpected(invalidType(value, name));
}

Result<std::uint64_t> readUnsigned(const Json& value, std::uint64_t high, std::string_view name) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > high) return std::unexpected(invalidValue(value, name));
    return n;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615. Numbers
    // stored as signed can still be positive, for example when built in code from an int.
    if (n < 0 || static_cast<std::uint64_t>(n) > high) return std::unexpected(invalidValue(value, name));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalidType(value, name));
}

}  // namespace detail

// The pointer refers into object and is good only while that object lives unchanged. A member
// holding null is still found; nullptr means that there is no such member, or no object.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Absence is a success holding nullptr, so callers must check both the result and the pointer. The
// only error is both spellings being present, even with equal values, and it is reported under the
// main name.
Result<const Json*> memberOrAlias(const Json& object, std::string_view name, std::string_view alias) {
  const Json* found = member(object, name);
  // An alias equal to the name would find the same member twice and be reported as a duplicate.
  if (alias.empty() || alias == name) return found;
  const Json* aliased = member(object, alias);
  if (found && aliased) return std::unexpected(duplicateField(name));
  return found ? found : aliased;
}

}  // namespace orvane::json_read
