#pragma once

// The one reader of JSON settings, page arguments and messages. Every module reads JSON
// values through here, so a fault is worded the same wherever it happens, in the words of a
// typed reader: "invalid type: integer `5`, expected a string", "missing field `url`",
// "invalid value: integer `-1`, expected u32". A message may be placed at the member it
// concerns with `forMember`; the bridge wraps argument failures in its own text.

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::json_read {

using Json = nlohmann::json;
template <class T>
using Result = std::expected<T, std::string>;

// How a failure names the value it met: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"" (as JSON text, bytes that are not UTF-8 replaced),
// "sequence" or "map".
std::string describe(const Json& value);

// The expectations the readers below name.
inline constexpr std::string_view kBoolean = "a boolean";
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kNumber = "a number";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kMap = "a map";

// "invalid type: {describe(value)}, expected {expected}": the value has the wrong JSON type.
std::string invalidType(const Json& value, std::string_view expected);
// "invalid value: {describe(value)}, expected {expected}": the type is right, the content
// is refused (an integer out of range, a text that does not parse).
std::string invalidValue(const Json& value, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalidLength(std::size_t length, std::string_view expected);
// "missing field `{name}`"
std::string missingField(std::string_view name);
// "duplicate field `{name}`"
std::string duplicateField(std::string_view name);
// "one of `a`, `b`, `c`"
std::string oneOf(std::span<const std::string_view> names);
// "unknown variant `{text}`, expected one of `a`, `b`, `c`"
std::string unknownVariant(std::string_view text, std::span<const std::string_view> names);
// "{message} for `{path}`": places a message at the member (or element) it concerns, for
// example "invalid type: null, expected a boolean for `schedule.at.repeating`".
std::string forMember(std::string_view message, std::string_view path);

Result<bool> readBool(const Json& value);
Result<std::string> readString(const Json& value);
// Any JSON number.
Result<double> readNumber(const Json& value);

// The name an integer type has in the failure texts: "u8", "u32", "i32", "u64" and so on.
template <std::integral Int>
constexpr std::string_view integerName() {
  if constexpr (std::is_signed_v<Int>) {
    if constexpr (sizeof(Int) == 1)
      return "i8";
    else if constexpr (sizeof(Int) == 2)
      return "i16";
    else if constexpr (sizeof(Int) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(Int) == 1)
      return "u8";
    else if constexpr (sizeof(Int) == 2)
      return "u16";
    else if constexpr (sizeof(Int) == 4)
      return "u32";
    else
      return "u64";
  }
}

namespace detail {
Result<std::int64_t> readSigned(const Json& value, std::int64_t low, std::int64_t high, std::string_view name);
Result<std::uint64_t> readUnsigned(const Json& value, std::uint64_t high, std::string_view name);
}  // namespace detail

// A JSON integer within the range of Int. Parsed text holds non-negative integers as
// unsigned and values built in code may hold them as signed; both read the same. A
// floating-point number is a type error even when it is whole: the caller meant a count or
// an identifier, not a measurement.
template <std::integral Int>
requires(!std::same_as<Int, bool>) Result<Int> readInteger(const Json& value) {
  if constexpr (std::is_signed_v<Int>) {
    auto read =
        detail::readSigned(value, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(), integerName<Int>());
    if (!read) return std::unexpected(std::move(read.error()));
    return static_cast<Int>(*read);
  } else {
    auto read = detail::readUnsigned(value, std::numeric_limits<Int>::max(), integerName<Int>());
    if (!read) return std::unexpected(std::move(read.error()));
    return static_cast<Int>(*read);
  }
}

inline Result<std::uint32_t> readU32(const Json& value) { return readInteger<std::uint32_t>(value); }
inline Result<std::int32_t> readI32(const Json& value) { return readInteger<std::int32_t>(value); }
inline Result<std::uint64_t> readU64(const Json& value) { return readInteger<std::uint64_t>(value); }

// A string that names one of `variants`; another type fails with invalidType naming the
// variants, another string with unknownVariant.
template <class E>
Result<E> readVariant(const Json& value, std::span<const std::pair<std::string_view, E>> variants) {
  std::vector<std::string_view> names;
  names.reserve(variants.size());
  for (const auto& [name, variant] : variants) names.push_back(name);
  if (!value.is_string()) return std::unexpected(invalidType(value, oneOf(names)));
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& [name, variant] : variants)
    if (text == name) return variant;
  return std::unexpected(unknownVariant(text, names));
}

// readVariant over `variants` as the reader of a field.
template <class E, std::size_t N>
auto variantOf(const std::pair<std::string_view, E> (&variants)[N]) {
  return [&variants](const Json& value) { return readVariant<E>(value, variants); };
}

// The member `key` of `object`, or nullptr when it is absent or `object` is no object. Null
// is returned as a value: each reader decides whether null means absent.
const Json* member(const Json& object, std::string_view key);

// The member `name` of `object`, also accepted under `alias` (when not empty) but never under
// both: duplicateField(name) then. nullptr when absent. A whole record is read through a table
// of its fields (record.hpp).
Result<const Json*> memberOrAlias(const Json& object, std::string_view name, std::string_view alias);

// The result type of a reader such as readU32.
template <class Reader>
using ReadType = typename std::invoke_result_t<Reader, const Json&>::value_type;

// The member `key` of `object` through `read`. Absent: missingField(path); a read failure is
// placed at `path` (forMember). `path` is the key unless the caller reads a nested record.
template <class Reader>
Result<ReadType<Reader>> requiredField(const Json& object, std::string_view key, Reader read,
                                       std::string_view path = {}) {
  if (path.empty()) path = key;
  const Json* value = member(object, key);
  if (!value) return std::unexpected(missingField(path));
  auto result = read(*value);
  if (!result) return std::unexpected(forMember(result.error(), path));
  return std::move(*result);
}

// Like requiredField, but an absent or null member reads as nullopt.
template <class Reader>
Result<std::optional<ReadType<Reader>>> optionalField(const Json& object, std::string_view key, Reader read,
                                                      std::string_view path = {}) {
  if (path.empty()) path = key;
  const Json* value = member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  auto result = read(*value);
  if (!result) return std::unexpected(forMember(result.error(), path));
  return std::optional<ReadType<Reader>>(std::move(*result));
}

}  // namespace orvane::json_read
