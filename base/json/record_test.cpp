/*
 * Checks the reading of whole records: which members fill which fields, what keeps its default,
 * and which failure is reported at which path. One table for Sample is built into two records that
 * differ in walk order and in placing failures, and two tests run the same input through both.
 * Nested records, a reader that places its own failures, and records written as sequences are
 * tested with tables of their own. The case loops make a new record for each row, so values left
 * by a failed read do not reach the next row.
 */
#include "base/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::json_read {
namespace {

enum class Shade { Light, Dark };
// variantOf keeps a reference to this array, so the array has to outlive the records that use it,
// which it does at namespace scope. Being constexpr, it is also ready before those records are
// built at start-up.
constexpr std::pair<std::string_view, Shade> kShades[] = {{"light", Shade::Light}, {"dark", Shade::Dark}};

// The defaults of count and keepFlag differ from zero and false, so a field left alone can be told
// from one that was cleared.
struct Sample {
  std::string id;
  std::uint32_t count = 7;
  std::optional<std::string> label;
  bool keepFlag = true;
  std::optional<Shade> shade;
};

// The hyphenated rule gives keepFlag the alias "keep-flag", while label keeps the explicit alias
// "name".
Record<Sample> sampleRecord(Order order, bool placeFailures) {
  return Record<Sample>({.expected = "a sample", .order = order, .placeFailures = placeFailures, .hyphenated = true},
                        {
                            {"id", &Sample::id, readString, kRequired},
                            {"count", &Sample::count, readU32},
                            {"label", &Sample::label, readString, {.alias = "name"}},
                            {"keepFlag", &Sample::keepFlag, readBool, kNullMeansAbsent},
                            {"shade", &Sample::shade, variantOf(kShades)},
                        });
}

// The two ways records are read today: failures named at the field, found in table order; and
// failures worded by the reader alone, found in the order of the object's members.
const Record<Sample> kByTable = sampleRecord(Order::Table, true);
const Record<Sample> kByMembers = sampleRecord(Order::Members, false);

// Success becomes the text "read", so a row can expect either outcome as a string.
std::string failure(const Result<void>& read) { return read ? "read" : read.error(); }

TEST(JsonRecord, ReadsNamedMembersUnderEitherSpellingAndIgnoresTheRest) {
  // label comes under its alias and keepFlag hyphenated; "x" is not in the table and must not make
  // the read fail.
  const Json object = {{"id", "a"}, {"count", 3}, {"name", "n"}, {"keep-flag", false}, {"shade", "dark"}, {"x", 1}};
  for (const Record<Sample>* record : {&kByTable, &kByMembers}) {
    Sample sample;
    ASSERT_EQ(failure(record->read(object, sample)), "read");
    EXPECT_EQ(sample.id, "a");
    EXPECT_EQ(sample.count, 3u);
    EXPECT_EQ(sample.label, "n");
    EXPECT_FALSE(sample.keepFlag);
    EXPECT_EQ(sample.shade, Shade::Dark);
  }
  // The call operator starts from a new Sample, so the absent fields show the declared defaults, 7
  // and true.
  auto defaults = kByTable(Json{{"id", "b"}});
  ASSERT_TRUE(defaults) << defaults.error();
  EXPECT_EQ(defaults->count, 7u);
  EXPECT_TRUE(defaults->keepFlag);
  EXPECT_FALSE(defaults->label || defaults->shade);
}

TEST(JsonRecord, TheOrderDecidesWhichFailureWins) {
  struct Case {
    Json object;
    std::string byTable;
    std::string byMembers;
  };
  // The columns part ways where two faults compete. For {"count": "x"} the table walk meets the
  // absent id first, while the member walk reads count first and looks for absent fields
  // afterwards. With a single fault both walks agree on the cause, and at most the path differs.
  const Case cases[] = {
      // "count" sorts before "id".
      {{{"id", 5}, {"count", -1}},
       "invalid type: integer `5`, expected a string for `id`",
       "invalid value: integer `-1`, expected u32"},
      {{{"count", "x"}}, "missing field `id`", R"(invalid type: string "x", expected u32)"},
      {{{"count", 3}}, "missing field `id`", "missing field `id`"},
      {{{"id", "a"}, {"label", "x"}, {"name", "y"}}, "duplicate field `label`", "duplicate field `label`"},
      // "keep-flag" sorts before "keepFlag", so its value is read before the second spelling
      // is met.
      {{{"id", "a"}, {"keep-flag", 1}, {"keepFlag", true}},
       "duplicate field `keepFlag`",
       "invalid type: integer `1`, expected a boolean"},
      {{{"id", nullptr}}, "invalid type: null, expected a string for `id`", "invalid type: null, expected a string"},
      {{{"id", "a"}, {"shade", "grey"}},
       "unknown variant `grey`, expected one of `light`, `dark` for `shade`",
       "unknown variant `grey`, expected one of `light`, `dark`"},
      {Json::array(), "invalid type: sequence, expected a sample", "invalid type: sequence, expected a sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object.dump());
    // Both reads below share this sample; the failure they report does not depend on what the
    // first one left in it.
    Sample sample;
    EXPECT_EQ(failure(kByTable.read(c.object, sample)), c.byTable);
    EXPECT_EQ(failure(kByMembers.read(c.object, sample)), c.byMembers);
  }
}

TEST(JsonRecord, NullIsNoneForAnOptionalMemberAndTheDefaultWhereTheFieldSaysSo) {
  // Starts from values unlike the declared defaults, to show that an absent field keeps what the
  // record holds now and is not set back.
  Sample sample{.id = "old", .count = 1, .label = "old", .keepFlag = false, .shade = Shade::Light};
  ASSERT_EQ(failure(kByTable.read(Json{{"id", "a"}}, sample)), "read");
  EXPECT_EQ(sample.label, "old");  // absent: the value stays

  ASSERT_EQ(
      failure(kByTable.read(Json{{"id", "a"}, {"label", nullptr}, {"shade", nullptr}, {"keepFlag", nullptr}}, sample)),
      "read");
  // Both members held a value until this read, so null has cleared them and not merely left them
  // empty.
  EXPECT_FALSE(sample.label || sample.shade);
  // Still the false set at the start, not the declared default true: null under kNullMeansAbsent
  // writes nothing.
  EXPECT_FALSE(sample.keepFlag);
  // count is neither optional nor marked, so null goes on to readU32, which refuses it.
  EXPECT_EQ(failure(kByTable.read(Json{{"id", "a"}, {"count", nullptr}}, sample)),
            "invalid type: null, expected u32 for `count`");
}

struct Outer {
  Sample inner;
  std::vector<std::string> tags;
};

// Places its own failures, at the element that is wrong.
Result<std::vector<std::string>> readTags(const Json& value, std::string_view path) {
  // A value of the wrong kind is placed at the field itself, a wrong element at its index.
  if (!value.is_array()) return std::unexpected(forMember(invalidType(value, kSequence), path));
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto tag = readString(value[i]);
    // For the path "top.tags" and i = 1 the failure names "top.tags[1]"; the index counts from 0.
    if (!tag) return std::unexpected(forMember(tag.error(), std::string(path) + "[" + std::to_string(i) + "]"));
    tags.push_back(std::move(*tag));
  }
  return tags;
}

TEST(JsonRecord, NestedRecordsAndSelfPlacingReadersNameTheWholePath) {
  // kByTable serves as the reader of inner. A Record can be called with a path, so Field hands it
  // "top.inner" and it appends its own field names. Field then passes the failure on unchanged, as
  // it does for readTags, so the path is not added twice.
  const Record<Outer> outer({.expected = kMap}, {
                                                    {"inner", &Outer::inner, kByTable},
                                                    {"tags", &Outer::tags, readTags},
                                                });
  struct Case {
    Json object;
    std::string atTop;   // read as a whole value
    std::string atPath;  // read at "top"
  };
  // Neither field of the outer record is required, so a row can give one of them and test a single
  // fault.
  const Case cases[] = {
      {{{"inner", {{"id", "a"}, {"count", true}}}},
       "invalid type: boolean `true`, expected u32 for `inner.count`",
       "invalid type: boolean `true`, expected u32 for `top.inner.count`"},
      {{{"inner", Json::object()}}, "missing field `inner.id`", "missing field `top.inner.id`"},
      {{{"inner", 5}},
       "invalid type: integer `5`, expected a sample for `inner`",
       "invalid type: integer `5`, expected a sample for `top.inner`"},
      {{{"tags", {"a", 1}}},
       "invalid type: integer `1`, expected a string for `tags[1]`",
       "invalid type: integer `1`, expected a string for `top.tags[1]`"},
      {Json(true), "invalid type: boolean `true`, expected a map",
       "invalid type: boolean `true`, expected a map for `top`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object.dump());
    Outer out;
    EXPECT_EQ(failure(outer.read(c.object, out)), c.atTop);
    // The prefix goes before the field names. For a value that is no object, "top" is the whole
    // path, whereas the read above has no path to add.
    EXPECT_EQ(failure(outer.read(c.object, out, "top")), c.atPath);
  }
  auto read = outer(Json{{"inner", {{"id", "x"}}}, {"tags", {"a"}}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->inner.id, "x");
  EXPECT_EQ(read->tags, std::vector<std::string>{"a"});
}

TEST(JsonRecord, ASequenceMayLeaveOffOnlyTheFieldsThatHaveADefault) {
  // The table sets the positions, not the struct: label is the second element here, although count
  // is declared before it in Sample.
  const Record<Sample> positional({.expected = "a sample"}, {
                                                                {"id", &Sample::id, readString, kRequired},
                                                                {"label", &Sample::label, readString},
                                                                {"count", &Sample::count, readU32},
                                                                {"keepFlag", &Sample::keepFlag, readBool},
                                                            });
  struct Case {
    Json sequence;
    std::string outcome;
  };
  // A sequence that is too long fails before an element is read. A short one fails when the walk
  // gets to the gap: {5} is refused for its id at i = 0, before the missing label at i = 1 is
  // noticed, while {"a"} gets as far as label and fails with length 1.
  const Case cases[] = {
      {{"a", nullptr}, "read"},
      {{"a", "n", 3, false}, "read"},
      {{"a"}, "invalid length 1, expected Sample with 4 elements"},
      {Json::array(), "invalid length 0, expected Sample with 4 elements"},
      {{"a", nullptr, 3, false, 1}, "invalid length 5, expected fewer elements in array"},
      {{5}, "invalid type: integer `5`, expected a string for `id`"},
      {{"a", nullptr, "3"}, R"(invalid type: string "3", expected u32 for `count`)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence.dump());
    Sample sample;
    EXPECT_EQ(failure(positional.readSequence(c.sequence, sample, "Sample")), c.outcome);
  }
  Sample sample;
  // Two elements cover the required id and the optional label; count and keepFlag are neither, so
  // they may be left off.
  ASSERT_EQ(failure(positional.readSequence(Json{"a", "n"}, sample, "Sample")), "read");
  EXPECT_EQ(sample.label, "n");
  EXPECT_EQ(sample.count, 7u);
}

}  // namespace
}  // namespace orvane::json_read
