#pragma once

// Helpers that read settings and manifests from parsed JSON with the strict rules and
// message forms of a typed deserialiser: exact key names with an optional alias, a key
// given under both spellings is a duplicate, and every failure names what was found and
// what was expected. Internal to this folder.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::updater::json_fields {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence" or "map".
std::string describe(const nlohmann::json& value);

std::string invalidType(const nlohmann::json& value, std::string_view expected);
// For a string that has the right type but an unacceptable content.
std::string invalidValue(const nlohmann::json& value, std::string_view expected);
std::string missingField(std::string_view name);
std::string duplicateField(std::string_view name);

struct Field {
  std::string_view name;
  std::string_view alias;  // empty when the field has none
};

using FieldHandler = std::function<std::expected<void, std::string>(std::size_t index, const nlohmann::json& value)>;

// Calls handle for every member of object whose key is one of the fields' names or
// aliases, in the object's member order, with the index of the field; other members are
// ignored. Stops at the first failure, and fails when a field is met a second time.
// seen[i] is set for every field that was present.
std::expected<void, std::string> readFields(const nlohmann::json& object, std::span<const Field> fields,
                                            std::span<bool> seen, const FieldHandler& handle);

}  // namespace orvane::updater::json_fields
