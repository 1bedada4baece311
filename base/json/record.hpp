#pragma once

// A JSON record read through a table of its fields. Each line of the table names a field, the
// member of the C++ record its value goes to and the reader of that value, and says whether
// the field is required, has a second spelling, or takes null for its default. Every record a
// module reads (settings, a release manifest, the options a page sends) is read this way, so
// these rules hold for all of them:
//  - members the table does not name are ignored;
//  - a field given under its name and its second spelling at once fails with duplicateField;
//  - an absent field keeps the record's value (its default) unless it is required;
//  - a field whose member is a std::optional reads null as none; any other field hands null to
//    its reader, which refuses it, unless the field is marked kNullMeansAbsent.

#include "base/json/read.hpp"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::json_read {

// Which failure a record reports when several of its members are wrong.
enum class Order {
  // The fields in the order of the table; an absent required field fails at its turn.
  Table,
  // The object's members in the order the object keeps them (nlohmann-json sorts them by key);
  // an absent required field fails once every member has been read.
  Members,
};

struct RecordRules {
  // What a value that is no object is refused as ("struct Config", "a map").
  std::string_view expected = {};
  Order order = Order::Table;
  // A reader's failure is placed at the field's path (forMember): the field's name under the
  // path the record is read at, "schedule.at" and "date" giving "schedule.at.date". Without
  // this, the reader's text is passed on as it is.
  bool placeFailures = true;
  // A camel-case name is also accepted hyphenated: "minWidth" as "min-width".
  bool hyphenated = false;
};

struct FieldRules {
  // A second spelling of the name; a record that takes hyphenated names uses this one instead.
  std::string_view alias = {};
  // An absent field fails with missingField.
  bool required = false;
  // Null keeps the member's default, as if the field were absent.
  bool nullMeansAbsent = false;
};

inline constexpr FieldRules kRequired{.required = true};
inline constexpr FieldRules kNullMeansAbsent{.nullMeansAbsent = true};

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// One line of a table with the record's type taken out, so that the walk over an object is
// written once for every record.
struct FieldEntry {
  std::string name;
  std::string alias;
  bool required = false;
  // The member is a std::optional: null reads as none, and a record written as a sequence
  // must have the element.
  bool optionalMember = false;
  // Reads `value` into the record at `record`; `path` names the field, and a failure is
  // placed there when `place` is set.
  std::function<Result<void>(void* record, const Json& value, const std::string& path, bool place)> read;
};

Result<void> readObject(const Json& object, void* record, std::span<const FieldEntry> fields, const RecordRules& rules,
                        std::string_view path);
Result<void> readSequence(const Json& sequence, void* record, std::span<const FieldEntry> fields,
                          const RecordRules& rules, std::string_view recordName);
void addHyphenatedAliases(std::vector<FieldEntry>& fields);

}  // namespace detail

// One field of the record type T: its name, the member its value goes to, and the reader of
// the value. A reader is either `Result<V>(const Json&)`, whose failure the record places, or
// `Result<V>(const Json&, std::string_view path)`, which is handed the field's path and places
// its own failures (one that reads a sequence names "inboxLines[1]"). A Record is a reader of
// the second kind, so a field may hold a nested record.
template <class T>
class Field {
 public:
  template <class Member, class Reader>
  Field(std::string_view name, Member T::*member, Reader read, FieldRules rules = {}) {
    constexpr bool placesItself = std::is_invocable_v<const Reader&, const Json&, std::string_view>;
    static_assert(placesItself || std::is_invocable_v<const Reader&, const Json&>,
                  "a field's reader takes the value, or the value and the field's path");
    entry_.name = name;
    entry_.alias = rules.alias;
    entry_.required = rules.required;
    entry_.optionalMember = detail::kIsOptional<Member>;
    entry_.read = [member, read = std::move(read), nullMeansAbsent = rules.nullMeansAbsent](
                      void* record, const Json& value, const std::string& path, bool place) -> Result<void> {
      Member& target = static_cast<T*>(record)->*member;
      if (value.is_null()) {
        if constexpr (detail::kIsOptional<Member>) {
          target.reset();
          return {};
        }
        if (nullMeansAbsent) return {};
      }
      if constexpr (placesItself) {
        auto result = read(value, std::string_view(path));
        if (!result) return std::unexpected(std::move(result.error()));
        target = std::move(*result);
      } else {
        auto result = read(value);
        if (!result) return std::unexpected(place ? forMember(result.error(), path) : std::move(result.error()));
        target = std::move(*result);
      }
      return {};
    };
  }

 private:
  template <class>
  friend class Record;
  detail::FieldEntry entry_;
};

// The table of a record type T and the rules it is read by.
template <class T>
class Record {
 public:
  Record(RecordRules rules, std::initializer_list<Field<T>> fields) : rules_(rules) {
    fields_.reserve(fields.size());
    for (const Field<T>& field : fields) fields_.push_back(field.entry_);
    if (rules_.hyphenated) detail::addHyphenatedAliases(fields_);
  }

  // Reads the members of `object` into `out`, which holds the defaults. `path` is where the
  // record stands in a larger value, for the failures that name it.
  Result<void> read(const Json& object, T& out, std::string_view path = {}) const {
    return detail::readObject(object, &out, fields_, rules_, path);
  }

  // A record read from its defaults.
  Result<T> operator()(const Json& object, std::string_view path = {}) const {
    T out{};
    if (auto done = read(object, out, path); !done) return std::unexpected(std::move(done.error()));
    return out;
  }

  // Reads the record written as a sequence, element i being the table's field i. A field past
  // the end keeps its default, unless it is required or its member is a std::optional: those
  // must be written (null for none), and their absence fails with
  // "invalid length 3, expected {recordName} with {number of fields} elements".
  Result<void> readSequence(const Json& sequence, T& out, std::string_view recordName) const {
    return detail::readSequence(sequence, &out, fields_, rules_, recordName);
  }

 private:
  RecordRules rules_;
  std::vector<detail::FieldEntry> fields_;
};

}  // namespace orvane::json_read
