/*
 * Walks a JSON value against a table of fields and writes what it reads into a record known here
 * only as a void pointer. readObject picks one of two walks, by table or by the object's members,
 * while readSequence matches elements to fields by position. All of them go through readField,
 * which builds the field's path and calls the stored reader. A walk stops at the first failure,
 * and values written before it stay in the record.
 */
#include "base/json/record.hpp"

#include <fmt/format.h>

namespace orvane::json_read::detail {

namespace {

// With placement on, "top.inner" and "count" give "top.inner.count". At the top level, or with
// placement off, the path is the bare name.
std::string fieldPath(const FieldEntry& field, const RecordRules& rules, std::string_view path) {
  if (!rules.placeFailures || path.empty()) return field.name;
  return fmt::format("{}.{}", path, field.name);
}

Result<void> readField(const FieldEntry& field, void* record, const Json& value, const RecordRules& rules,
                       std::string_view path) {
  return field.read(record, value, fieldPath(field, rules, path), rules.placeFailures);
}

Result<void> readInTableOrder(const Json& object, void* record, std::span<const FieldEntry> fields,
                              const RecordRules& rules, std::string_view path) {
  for (const FieldEntry& field : fields) {
    // A field given under both spellings fails here, before either value is read.
    auto found = memberOrAlias(object, field.name, field.alias);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) {
      if (auto read = readField(field, record, **found, rules, path); !read) return read;
    } else if (field.required) {
      return std::unexpected(missingField(fieldPath(field, rules, path)));
    }
  }
  return {};
}

Result<void> readInMemberOrder(const Json& object, void* record, std::span<const FieldEntry> fields,
                               const RecordRules& rules, std::string_view path) {
  // Indexed by field rather than by key, so the name and the alias mark the same slot and the
  // second spelling is caught.
  std::vector<bool> seen(fields.size(), false);
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Without the test for an empty alias, a member whose key is the empty string would match a
      // field that has no alias.
      if (key != fields[i].name && (fields[i].alias.empty() || key != fields[i].alias)) continue;
      if (seen[i]) return std::unexpected(duplicateField(fields[i].name));
      seen[i] = true;
      if (auto read = readField(fields[i], record, it.value(), rules, path); !read) return read;
      break;
    }
  }
  // When several required fields are absent, the first one in the table is reported, in this walk
  // too.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return std::unexpected(missingField(fieldPath(fields[i], rules, path)));
  return {};
}

}  // namespace

Result<void> readObject(const Json& object, void* record, std::span<const FieldEntry> fields, const RecordRules& rules,
                        std::string_view path) {
  if (!object.is_object()) {
    std::string refused = invalidType(object, rules.expected);
    if (rules.placeFailures && !path.empty()) return std::unexpected(forMember(refused, path));
    return std::unexpected(std::move(refused));
  }
  if (rules.order == Order::Table) return readInTableOrder(object, record, fields, rules, path);
  return readInMemberOrder(object, record, fields, rules, path);
}

Result<void> readSequence(const Json& sequence, void* record, std::span<const FieldEntry> fields,
                          const RecordRules& rules, std::string_view recordName) {
  if (!sequence.is_array()) return std::unexpected(invalidType(sequence, kSequence));
  if (sequence.size() > fields.size())
    return std::unexpected(invalidLength(sequence.size(), "fewer elements in array"));
  // Runs over the fields rather than the elements, so a short sequence still reaches the fields
  // past its end. With 4 fields and 1 element, a required or optional field at i = 1 fails with
  // length 1.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < sequence.size()) {
      if (auto read = readField(fields[i], record, sequence[i], rules, {}); !read) return read;
    } else if (fields[i].required || fields[i].optionalMember) {
      return std::unexpected(
          invalidLength(sequence.size(), fmt::format("{} with {} elements", recordName, fields.size())));
    }
  }
  return {};
}

// Puts a hyphen before an ASCII capital and lowers it, so "minWidth" gets the alias "min-width".
// An alias already set stays, and a name without capitals gets none.
void addHyphenatedAliases(std::vector<FieldEntry>& fields) {
  for (FieldEntry& field : fields) {
    if (!field.alias.empty()) continue;
    std::string hyphenated;
    for (char c : field.name) {
      if (c >= 'A' && c <= 'Z') {
        hyphenated += '-';
        hyphenated += static_cast<char>(c - 'A' + 'a');
      } else {
        hyphenated += c;
      }
    }
    if (hyphenated != field.name) field.alias = std::move(hyphenated);
  }
}

}  // namespace orvane::json_read::detail
