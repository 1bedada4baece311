// Feeds arbitrary JSON text to records read through their field tables, as settings, a
// release manifest and the options a page sends are read: nested records, optional and
// required fields, second spellings, hyphenated names, both failure orders, and records
// written as sequences. Text that is not JSON is read as a string value.
//
// Besides crashes and sanitizer reports, it stops when a read succeeds without a required
// field, or when it fails with an empty text: a failure always says what went wrong.

#include "base/json/record.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orvane::json_read;

struct Inner {
  std::string date;
  std::optional<std::uint32_t> count;
};

struct Outer {
  std::string url;
  std::optional<std::string> title;
  bool silent = false;
  std::int32_t minWidth = 0;
  std::vector<std::string> lines;
  std::optional<Inner> at;
  double ratio = 0;
};

Result<std::vector<std::string>> readLines(const Json& value, std::string_view path) {
  if (!value.is_array()) return std::unexpected(forMember(invalidType(value, kSequence), path));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto line = readString(value[i]);
    if (!line) return std::unexpected(forMember(line.error(), std::string(path) + "[" + std::to_string(i) + "]"));
    out.push_back(std::move(*line));
  }
  return out;
}

const Record<Inner>& innerRecord() {
  static const Record<Inner> record({.expected = "struct Inner"},
                                    {{"date", &Inner::date, readString, kRequired}, {"count", &Inner::count, readU32}});
  return record;
}

Result<std::optional<Inner>> readInner(const Json& value, std::string_view path) {
  auto inner = innerRecord()(value, path);
  if (!inner) return std::unexpected(std::move(inner.error()));
  return std::optional<Inner>(std::move(*inner));
}

Record<Outer> outerRecord(RecordRules rules) {
  return Record<Outer>(rules, {
                                  {"url", &Outer::url, readString, kRequired},
                                  {"title", &Outer::title, readString, {.alias = "name"}},
                                  {"silent", &Outer::silent, readBool, kNullMeansAbsent},
                                  {"minWidth", &Outer::minWidth, readI32},
                                  {"lines", &Outer::lines, readLines},
                                  {"at", &Outer::at, readInner},
                                  {"ratio", &Outer::ratio, readNumber},
                              });
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool hasUrl(const Json& value) { return value.is_object() && value.contains("url"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) value = Json(std::string(text));

  static const std::vector<Record<Outer>> records{
      outerRecord({.expected = "struct Outer"}),
      outerRecord({.expected = "struct Outer", .order = Order::Members}),
      outerRecord({.expected = "struct Outer", .placeFailures = false}),
      outerRecord({.expected = "struct Outer", .hyphenated = true}),
  };
  for (const auto& record : records) {
    const auto read = record(value, "options");
    if (read && !hasUrl(value)) fail("a record was read without its required field");
    if (!read && read.error().empty()) fail("a record failed without saying why");
    Outer out;
    const auto sequence = record.readSequence(value, out, "struct Outer");
    if (!sequence && sequence.error().empty()) fail("a sequence failed without saying why");
    if (sequence && (!value.is_array() || value.empty())) fail("a sequence was read from no elements");
  }
  const auto inner = innerRecord()(value);
  if (inner && !(value.is_object() && value.contains("date"))) fail("a nested record was read without its date");
  return 0;
}
