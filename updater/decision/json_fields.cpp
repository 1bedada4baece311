#include "updater/decision/json_fields.hpp"

#include <fmt/format.h>

namespace orvane::updater::json_fields {

namespace {

// Strings built by hand may hold invalid UTF-8; such bytes are replaced so the message
// itself stays valid text.
std::string dumpSafely(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", dumpSafely(value));
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", dumpSafely(value));
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", dumpSafely(value));
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "value";
}

std::string invalidType(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalidValue(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string missingField(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicateField(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::expected<void, std::string> readFields(const nlohmann::json& object, std::span<const Field> fields,
                                            std::span<bool> seen, const FieldHandler& handle) {
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].name && (fields[i].alias.empty() || key != fields[i].alias)) continue;
      if (seen[i]) return std::unexpected(duplicateField(fields[i].name));
      seen[i] = true;
      if (auto handled = handle(i, value); !handled) return handled;
      break;
    }
  }
  return {};
}

}  // namespace orvane::updater::json_fields
